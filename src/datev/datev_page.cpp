// The DATEV booking batch export and its period selection.
#include "datev/datev_page.h"

#include "base/clock.h"
#include "base/program_folder.h"
#include "base/shutdown.h"
#include "base/window_timer.h"
#include "datev/datev_export.h"
#include "server/back_office.h"
#include "server/http_client.h"
#include "services/accessible_names.h"
#include "services/dialogs.h"
#include "services/services.h"
#include "services/settings_file.h"

#include "ui_page_datev.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

const QString kSection = u"DATEV"_s;
// The boxes write "active" under this spelling; section names ignore letter case when read.
const QString kBoxSection = u"Datev"_s;
constexpr int kTimerMs = 15 * 60 * 1000;

QString workPath(const QString &name)
{
    return ProgramFolder::filePath(QString::fromUtf16(datev::kWorkFolder) + u'/' + name);
}

} // namespace

DatevPage::DatevPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PageDatev>())
{
}

void DatevPage::build()
{
    if (m_built)
        return;
    m_built = true;
    m_ui->setupUi(this);
    accessibility::nameAfterCaptions(this);
}

DatevPage::~DatevPage() = default;

void DatevPage::start(Services &services)
{
    build();
    m_services = &services;
    connect(m_ui->Button4, &QPushButton::clicked, this, &DatevPage::Button4Click);
    connect(m_ui->check_datev_download, &QCheckBox::toggled, this, &DatevPage::activeToggled);
    connect(m_ui->check_datev_download, &QCheckBox::clicked, this, &DatevPage::CheckBox2Click);
    connect(m_ui->datev_method, &QComboBox::currentIndexChanged, this, &DatevPage::datev_methodChange);
    // The same item chosen again starts the custom fields over as well (no change of index, so no signal above).
    connect(m_ui->datev_method, &QComboBox::activated, this, [this](int index) {
        if (index == 1)
            datev_methodChange();
    });
    connect(m_ui->datev_firstdate_button, &QPushButton::clicked, this, &DatevPage::datev_firstdate_buttonClick);

    mytimer_datev = new WindowTimer(this);
    mytimer_datev->setInterval(kTimerMs);
    connect(mytimer_datev, &WindowTimer::timeout, this, &DatevPage::mytimer_datevTimer);
    mytimer_datev->setEnabled(true);
}

void DatevPage::fill_methods()
{
    m_ui->datev_method->clear();
    m_ui->datev_method->addItems({u"Automatisch"_s, u"Benutzerdefiniert"_s});
    m_ui->datev_method->setCurrentIndex(0);
}

bool DatevPage::isActive() const
{
    return m_ui->check_datev_download->isChecked();
}

void DatevPage::setActive(bool on)
{
    m_ui->check_datev_download->setChecked(on);
}

void DatevPage::mytimer_datevTimer()
{
    if (isActive())
        download_datev();
}

void DatevPage::Button4Click()
{
    download_datev();
}

void DatevPage::CheckBox2Click()
{
    m_services->writeSettingNow(kBoxSection, u"active"_s, isActive() ? u"1"_s : u"0"_s);
}

void DatevPage::datev_log(const QString &text, bool stamped)
{
    const QString line = stamped ? datev::paneStamp(Clock::now().time()) + text : text;
    m_ui->DLogger->appendPlainText(backoffice::maskSecrets(line, m_services->knownSessionIds()));
}

void DatevPage::download_datev()
{
    // A tick or a click while a long download runs would otherwise share the list and work files.
    if (m_datevRunning) {
        const QString line = u" Ein DATEV-Abruf läuft bereits; dieser Start wird übersprungen."_s;
        datev_log(line);
        m_services->logFile(u"download_datev: "_s + datev::paneStamp(Clock::now().time()) + line);
        return;
    }
    m_datevRunning = true;
    const auto finished = qScopeGuard([this] { m_datevRunning = false; });
    run_datev();
}

void DatevPage::run_datev()
{
    // Read once: the run alone writes these keys while it lasts.
    const IniFile stored(settingsFilePath());
    const bool force = stored.readBool(kSection, u"force"_s, false);
    if (!force && datev::tooEarly(Clock::now().time())) {
        const QString line = u" DATEV Buchungsstapel kann erst nach 03 Uhr verarbeitet werden."_s;
        datev_log(line);
        m_services->logFile(u"download_datev: "_s + datev::paneStamp(Clock::now().time()) + line);
        return;
    }
    const std::optional<QString> folder = datev_export_folder(stored.readString(kSection, u"dir"_s, QString()));
    if (!folder)
        return;

    if (m_services->checkSession() != 1) {
        datev_log(u" Generiere neue Sitzung..."_s);
        m_services->newSession();
    }
    if (Shutdown::requested() || m_services->sessionId().isEmpty())
        return;
    datev_log(u" Sitzung generiert"_s);
    const QString listPath = workPath(u"datev.txt"_s);
    QFile::remove(listPath);

    const std::optional<datev::Period> chosen
        = datev_period(stored.readString(kSection, u"last_date"_s, QString::fromUtf16(datev::kNoDate)));
    if (!chosen)
        return;
    const datev::Period &period = *chosen;

    datev_log(u" Fordere Buchungssätze an..."_s);
    const QString listUrl = datev::batchListUrl(m_services->backOfficeAddress(), m_services->sessionId(), period);
    datev_log(u" URL: "_s + listUrl);
    HttpClient http(m_services->userAgent());
    const HttpResult list = http.download(HttpClient::urlAsBuilt(listUrl), listPath);
    if (list.cancelled)
        return;
    const QString apiError = QString::fromUtf8(list.header("API-Error"));
    if (!apiError.isEmpty()) {
        m_services->alert(apiError);
        datev_log(u' ' + apiError);
        return;
    }
    if (!list.ok) {
        datev_request_failed(list);
        return;
    }
    datev_log(u" Verarbeite Buchungssätze..."_s);
    QFile listFile(listPath);
    const QStringList batches
        = listFile.open(QIODevice::ReadOnly) ? datev::batchesToFetch(listFile.readAll()) : QStringList();
    listFile.close();

    for (const QString &batch : batches) {
        const bool goOn = datev_fetch_batch(http, *folder, period, batch);
        if (Shutdown::requested())
            return;
        if (!force)
            m_services->writeSettingNow(kSection, u"last_run"_s, datev::storedDate(Clock::now().date()));
        if (!goOn)
            return;
    }
    if (!batches.isEmpty())
        datev_log(u" Alle Buchungsstapel wurden zur Übermittlung vorbereitet."_s);
}

std::optional<QString> DatevPage::datev_export_folder(QString folder)
{
    if (folder.isEmpty()) {
        dialogs::showMessage(u"Es konnte leider kein Buchungsstapel Export Ordner gefunden werden"_s);
        folder = QDir::toNativeSeparators(
            dialogs::chooseFolder(u"Datev Buchungsstapel Export Ordner auswählen"_s, u"Auswählen"_s));
        if (!folder.isEmpty())
            m_services->writeSettingNow(kSection, u"dir"_s, folder);
    }
    QDir().mkpath(ProgramFolder::filePath(QString::fromUtf16(datev::kWorkFolder)));
    const QString pathLine = u" Rechnungsausgangs Pfad ermitteln..."_s;
    datev_log(pathLine);
    m_services->logFile(u"download_datev: "_s + datev::paneStamp(Clock::now().time()) + pathLine);
    if (folder.isEmpty()) {
        dialogs::showMessage(u"Bitte Installieren und Konfigurieren Sie DATEV Belegtransfer"_s);
        datev_log(u"Buchungssätze können nur mit DATEV Belegtransfer übermittelt werden"_s, false);
        return std::nullopt;
    }
    if (!QFileInfo(folder).isDir()) {
        dialogs::showMessage(u"Bitte Deinstallieren Sie DATEV Belegtransfer\r\nUnd installieren Sie es erneut."_s);
        datev_log(u" Belegtransfer ist installiert aber "_s + folder + u" existiert nicht"_s);
        return std::nullopt;
    }
    datev_log(folder, false);
    return folder;
}

void DatevPage::datev_request_failed(const HttpResult &answer)
{
    datev_log(u" Fehler bei der Abfrage: "_s + answer.errorText);
    m_services->logFile(u"download_datev: "_s + answer.cause());
    dialogs::postMessage(u"Fehler bei der Abfrage der DATEV Buchungsstapel: "_s + answer.errorText);
}

bool DatevPage::datev_fetch_batch(HttpClient &http, const QString &folder, const datev::Period &period,
                                  const QString &batch)
{
    const QString zip = datev::zipFileName(batch);
    if (zip.isEmpty()) {
        const QString line = u"Ungültiger Dokumentname vom Server abgelehnt: \""_s + batch + u'"';
        datev_log(u' ' + line);
        m_services->logFile(u"download_datev: "_s + line);
        return true;
    }
    const QString batchPath = workPath(u"datev.tmp"_s);
    QFile::remove(batchPath);
    datev_log(u" Lade Buchungssätze vom "_s + batch + u"..."_s);
    const QString url = datev::batchUrl(m_services->backOfficeAddress(), m_services->sessionId(), period, batch);
    m_services->logFile(u"download_datev: "_s + url);
    const HttpResult answer = http.download(HttpClient::urlAsBuilt(url), batchPath);
    if (answer.cancelled)
        return false;
    // A body that broke off before its announced length is a length mismatch like a wrong header.
    if (!answer.ok && answer.errorClass != u"IncompleteBody") {
        datev_request_failed(answer);
        return false;
    }
    // From here on a batch that is not in the export folder ends the run: "last_date" stays before
    // it, so the next run asks for it again instead of moving past it.
    const QByteArray announced = answer.header("Content-Length");
    const qint64 received = QFileInfo(batchPath).size();
    if (!answer.ok || announced != QByteArray::number(received)) {
        m_services->alert(u"Beim Download der Buchungssätze ist ein Fehler aufgetreten "_s
                          + QString::fromLatin1(announced));
        datev_log(u" Beim Download der Buchungssätze ist ein Fehler aufgetreten"_s);
        const QString detail = answer.ok ? u"Content-Length \""_s + QString::fromLatin1(announced) + u"\", erhalten "_s
                + QString::number(received) + u" Byte"_s
                                         : answer.cause();
        m_services->logFile(u"download_datev: Buchungsstapel "_s + batch + u": "_s + detail);
        QFile::remove(batchPath);
        return false;
    }
    const QString target = QDir::toNativeSeparators(QDir(QDir::fromNativeSeparators(folder)).filePath(zip));
    const datev::Placement placed = datev::placeBatch(batchPath, QDir::fromNativeSeparators(target));
    if (placed.outcome != datev::Placement::Outcome::Placed) {
        const bool exists = placed.outcome == datev::Placement::Outcome::TargetExists;
        const QString why = exists ? target + u" ist bereits vorhanden"_s : placed.error;
        const QString line = u" Buchungsstapel vom "_s + batch + u" nicht abgelegt: "_s + why;
        datev_log(line);
        m_services->logFile(u"download_datev:"_s + line);
        m_services->alert(line.trimmed());
        QFile::remove(batchPath);
        // A file of that name is that batch, still waiting for its transfer: it stays as it is, and the run goes on
        // past it. Otherwise every later run would fetch it again and stop there, and the batches after it would
        // never be placed. A move that failed ends the run before the batch.
        if (!exists)
            return false;
        return m_services->writeSettingNow(kSection, u"last_date"_s, datev::batchDate(batch));
    }
    m_services->logFile(u"Saved File to "_s + target);
    datev_log(u" Buchungsstapel vom "_s + batch + u" zur Übermittlung vorbereitet"_s);
    // Progress that cannot be recorded (the settings file is not writable; its box says so) ends the run: the
    // batches after this one would otherwise be placed without "last_date" ever knowing.
    return m_services->writeSettingNow(kSection, u"last_date"_s, datev::batchDate(batch));
}

std::optional<datev::Period> DatevPage::datev_period(const QString &stored)
{
    switch (m_ui->datev_method->currentIndex()) {
    case 0: {
        if (stored == QString::fromUtf16(datev::kNoDate)) {
            m_ui->datev_firstdate_edit->show();
            m_ui->datev_firstdate_label->show();
            m_ui->datev_firstdate_button->show();
            datev_log(u" Kein Anfangsdatum gefunden"_s);
            dialogs::showMessage(u"Bitte geben Sie das Datum der ersten abzurufen Rechnung an"_s);
            m_ui->Button4->setEnabled(false);
            m_ui->datev_method->setEnabled(false);
            return std::nullopt;
        }
        const std::optional<QDate> last = datev::parseDate(stored);
        if (!last) {
            datev_log(stored + u" ist kein gültiges Datum"_s);
            return std::nullopt;
        }
        return datev::automaticPeriod(*last);
    }
    case 1: {
        if (tempinputs.size() != 2 || comboboxes.size() != 4) {
            datev_log(u" Bitte überprüfen Sie Ihre Datumsangaben"_s);
            return std::nullopt;
        }
        const datev::CustomPeriod custom = datev::customPeriod(
            {tempinputs.at(0)->text(), comboboxes.at(0)->currentIndex(), comboboxes.at(1)->currentIndex(),
             tempinputs.at(1)->text(), comboboxes.at(2)->currentIndex(), comboboxes.at(3)->currentIndex()});
        switch (custom.outcome) {
        case datev::CustomPeriod::Outcome::InvalidDate:
            datev_log(u" Bitte überprüfen Sie Ihre Datumsangaben"_s);
            return std::nullopt;
        case datev::CustomPeriod::Outcome::Reversed:
            datev_log(datev::storedDate(*custom.period.to) + u" ist kleiner als "_s
                      + datev::storedDate(custom.period.from));
            return std::nullopt;
        case datev::CustomPeriod::Outcome::Valid: break;
        }
        return custom.period;
    }
    default:
        // Text typed over the mode box: the earliest date there is, without an end.
        return datev::Period{QDate(1899, 12, 30), std::nullopt};
    }
}

void DatevPage::datev_methodChange()
{
    qDeleteAll(comboboxes);
    qDeleteAll(templabels);
    qDeleteAll(tempinputs);
    comboboxes.clear();
    templabels.clear();
    tempinputs.clear();
    if (m_ui->datev_method->currentIndex() != 1)
        return;

    const QDate today = Clock::now().date();
    const auto label = [this](const QString &text, int top) {
        auto *made = new QLabel(text, m_ui->DatevMenu);
        made->setGeometry(10, top, 10, 17);
        made->show();
        templabels << made;
    };
    const auto day = [this](const QString &text, int top) {
        auto *made = new QLineEdit(text, m_ui->DatevMenu);
        made->setGeometry(35, top, 20, 21);
        made->show();
        tempinputs << made;
    };
    const auto list = [this](const QStringList &items, int chosen, int top, int left, int width) {
        auto *made = new QComboBox(m_ui->DatevMenu);
        made->addItems(items);
        made->setCurrentIndex(chosen);
        made->setGeometry(left, top, width, 21);
        made->show();
        comboboxes << made;
    };
    label(u"Von:"_s, 42);
    label(u"Bis:"_s, 72);
    day(u"01"_s, 40);
    day(datev::presetToDay(today), 70);
    const QStringList years = datev::yearItems(today);
    list(datev::monthItems(), today.month() - 1, 40, 65, 96);
    list(years, static_cast<int>(years.size()) - 1, 40, 167, 81);
    list(datev::monthItems(), today.month() - 1, 70, 65, 96);
    list(years, static_cast<int>(years.size()) - 1, 70, 167, 81);
}

void DatevPage::datev_firstdate_buttonClick()
{
    const std::optional<QDate> first = datev::parseDate(m_ui->datev_firstdate_edit->text());
    if (!first) {
        dialogs::showError(u"'"_s + m_ui->datev_firstdate_edit->text() + u"' ist kein gültiges Datum"_s);
        return;
    }
    if (!m_services->writeSettingNow(kSection, u"last_date"_s, datev::storedDate(first->addDays(-1))))
        return;
    m_ui->datev_firstdate_label->hide();
    m_ui->datev_firstdate_edit->hide();
    m_ui->datev_firstdate_button->hide();
    m_ui->Button4->setEnabled(true);
    m_ui->datev_method->setEnabled(true);
}
