// The freight page: a series of packages (typically pallets) for a freight carrier. Each package goes to the back
// office with its weight, cartons and dimensions; the label of the order it names is fetched and printed, and the
// package is counted until the series is complete.
#include "scanning/freight_page.h"

#include "base/int_conversion.h"
#include "base/shutdown.h"
#include "scanning/freight.h"
#include "scanning/weight_entry.h"
#include "server/back_office.h"
#include "server/http_client.h"
#include "server/plain_cause.h"
#include "services/accessible_names.h"
#include "services/services.h"

#include "ui_page_spedition.h"

#include <QKeyEvent>

using namespace Qt::StringLiterals;

namespace {
constexpr int kScannedBarcodeLength = 8;

bool isReturn(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
} // namespace

FreightPage::FreightPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PageSpedition>())
{
}

void FreightPage::build()
{
    if (m_built)
        return;
    m_built = true;
    m_ui->setupUi(this);
    accessibility::nameAfterCaptions(this);
}

FreightPage::~FreightPage() = default;

void FreightPage::start(Services &services)
{
    build();
    m_services = &services;
    m_ui->group_scanfeld->hide();
    connect(m_ui->spedition_start, &QPushButton::clicked, this, &FreightPage::spedition_startClick);
    connect(m_ui->spedition_stop, &QPushButton::clicked, this, &FreightPage::spedition_stopClick);
    connect(m_ui->spedition_gewicht_setzen, &QPushButton::clicked, this, &FreightPage::spedition_gewicht_setzenClick);
    connect(m_ui->spedition_barcode, &QLineEdit::textChanged, this, &FreightPage::edit_barcode_speditionChange);
    for (QLineEdit *field :
         {m_ui->spedition_paletten, m_ui->spedition_barcode, m_ui->spedition_gewicht, m_ui->spedition_kartons,
          m_ui->spedition_breite, m_ui->spedition_hoehe, m_ui->spedition_tiefe})
        field->installEventFilter(this);
}

bool FreightPage::eventFilter(QObject *watched, QEvent *event)
{
    // The field still sees the key.
    if (event->type() == QEvent::KeyPress)
        freight_key(watched, static_cast<QKeyEvent *>(event)->key());
    return QWidget::eventFilter(watched, event);
}

QList<QLineEdit *> FreightPage::freight_package_fields() const
{
    return {m_ui->spedition_barcode, m_ui->spedition_gewicht, m_ui->spedition_kartons,
            m_ui->spedition_breite,  m_ui->spedition_hoehe,   m_ui->spedition_tiefe};
}

bool FreightPage::freight_key(QObject *watched, int key)
{
    if (watched == m_ui->spedition_paletten)
        return edit_paletten_speditionKeyDown(key);
    if (watched == m_ui->spedition_barcode)
        return edit_barcode_speditionKeyDown(key);
    if (watched == m_ui->spedition_kartons)
        return edit_kartons_speditionKeyDown(key);
    if (watched == m_ui->spedition_gewicht || watched == m_ui->spedition_breite || watched == m_ui->spedition_hoehe
        || watched == m_ui->spedition_tiefe)
        return edit_gewicht_speditionKeyDown(key);
    return false;
}

void FreightPage::fill_freight_lists(HttpClient &http)
{
    const std::pair<QComboBox *, QString> lists[] = {
        {m_ui->spedition_sped, backoffice::carrierListUrl(m_services->backOfficeAddress())},
        {m_ui->spedition_packtyp, backoffice::packageTypeListUrl(m_services->backOfficeAddress())},
    };
    for (const auto &[list, url] : lists) {
        list->clear();
        const HttpResult answer = http.get(HttpClient::urlAsBuilt(url));
        if (answer.cancelled || Shutdown::requested())
            return;
        if (!answer.ok) {
            // The freight page is one page among many: the start-up goes on, and the lists stay empty until the
            // next start. One line says so; the second list is not asked for a back office that just failed.
            m_services->logFile(u"fill_freight_lists: "_s + url + u' ' + answer.cause());
            m_services->mainLog(u"Speditionen und Packstücktypen konnten nicht geladen werden: "_s + answer.errorText);
            return;
        }
        list->addItems(freightListItems(answer.body));
    }
}

void FreightPage::spedition_startClick()
{
    const QString text = m_ui->spedition_paletten->text();
    const SeriesTotal total = readSeriesTotal(text);
    if (total.check == SeriesTotal::Check::NotANumber) {
        m_services->showConversionError(text);
        return;
    }
    if (total.check != SeriesTotal::Check::Valid) {
        m_ui->spedition_paletten->clear();
        m_services->alert(u"Bitte die Anzahl korrigieren!"_s);
        return;
    }
    m_ui->group_scanfeld->show();
    m_ui->Label25->setText(QString::number(total.value));
    m_ui->Label24->setText(u"0"_s);
    m_ui->spedition_stop->setEnabled(true);
    m_ui->spedition_start->setEnabled(false);
    m_ui->spedition_gewicht_setzen->setEnabled(true);
    m_ui->spedition_gewicht->clear();
    m_ui->spedition_kartons->clear();
    m_ui->spedition_gewicht->setFocus();
}

void FreightPage::spedition_gewicht_setzenClick()
{
    spedition_starten();
}

void FreightPage::spedition_stopClick()
{
    spedition_stoppen();
}

void FreightPage::spedition_starten()
{
    HttpClient http(m_services->userAgent());
    m_services->countRunRequest();
    if (m_ui->spedition_barcode->text().isEmpty()) {
        m_services->alert(u"Bitte Felder für Barcode und Gewicht befüllen"_s);
        return;
    }
    if (m_ui->spedition_gewicht->text().isEmpty()) {
        m_ui->spedition_gewicht->setFocus();
        return;
    }
    backoffice::FreightPackage package;
    package.barcode = m_ui->spedition_barcode->text();
    package.weight = m_ui->spedition_gewicht->text();
    package.width = m_ui->spedition_breite->text();
    package.height = m_ui->spedition_hoehe->text();
    package.depth = m_ui->spedition_tiefe->text();
    package.cartons = m_ui->spedition_kartons->text();
    package.carrier = m_ui->spedition_sped->currentText();
    package.packageType = m_ui->spedition_packtyp->currentText();
    // The counters are set by the page itself and always hold numbers; the total is the one the series started with.
    package.done = strToInt(m_ui->Label24->text()).value_or(0);
    package.total = strToInt(m_ui->Label25->text()).value_or(0);
    for (QLineEdit *field : freight_package_fields())
        field->setEnabled(false);
    m_ui->spedition_gewicht_setzen->setEnabled(false);

    const QString url
        = backoffice::freightPackageUrl(m_services->backOfficeAddress(), m_services->sessionId(), package);
    const HttpResult answer = http.get(HttpClient::urlAsBuilt(url));
    if (answer.cancelled || Shutdown::requested())
        return;
    const QString body = QString::fromUtf8(answer.body);
    bool accepted = false;
    if (!answer.ok) {
        m_services->mainLog(u"Fehler bei der Abfrage."_s);
        m_services->logFile(u"download_spedition: Fehler bei der Abfrage"_s);
        m_services->logFile(u"download_spedition: "_s + answer.cause());
        m_services->alertBecause(u"Fehler bei der Abfrage! Konnte Server nicht erreichen"_s, plainCause(answer));
    } else {
        m_services->reportServerMessage(answer, QString());
        const WeightAnswer result = readWeightAnswer(answer);
        if (result.recorded) {
            accepted = true;
            m_services->resetAttemptCount();
            if (!m_services->fetchOrderLabel(result))
                return;
            const QString line = u"Spedition: Label "_s + result.order + u" erfolgreich angefordert."_s;
            m_services->mainLog(line);
            m_services->logFile(line);
            m_ui->Label24->setText(QString::number(package.done + 1));
        }
    }
    if (!accepted) {
        m_services->mainLog(u"Fehler bei Speditionslabel anfordern."_s);
        m_services->logFile(u"spedition: Fehler beim anfordern. Error: "_s + body);
        m_services->alert(u"Fehler bei der Abfrage:"_s + body);
        m_ui->spedition_packtyp->setCurrentIndex(-1);
    }
    for (QLineEdit *field : freight_package_fields()) {
        field->clear();
        field->setEnabled(true);
    }
    m_ui->spedition_gewicht_setzen->setEnabled(true);
    m_ui->spedition_gewicht->setFocus();

    m_services->runCommand(QString::fromUtf8(answer.header("X-Morvex-Command")));
    if (Shutdown::requested())
        return;
    // A series stopped meanwhile (through "Stop" while the label printed) has its counters at 0 and ends here.
    const int done = strToInt(m_ui->Label24->text()).value_or(0);
    const int total = strToInt(m_ui->Label25->text()).value_or(0);
    if (total > 0 && done >= total) {
        spedition_stoppen();
        m_services->alert(u"Alle Versandlabel wurden erstellt."_s);
    }
}

void FreightPage::spedition_stoppen()
{
    m_ui->spedition_stop->setEnabled(false);
    m_ui->spedition_gewicht_setzen->setEnabled(false);
    m_ui->spedition_start->setEnabled(true);
    for (QLineEdit *field : freight_package_fields())
        field->setEnabled(true);
    // The barcode field keeps its text.
    for (QLineEdit *field : {m_ui->spedition_paletten, m_ui->spedition_kartons, m_ui->spedition_gewicht,
                             m_ui->spedition_breite, m_ui->spedition_hoehe, m_ui->spedition_tiefe})
        field->clear();
    m_ui->Label24->setText(u"0"_s);
    m_ui->Label25->setText(u"0"_s);
    m_ui->group_scanfeld->hide();
}

void FreightPage::edit_barcode_speditionChange()
{
    if (m_services->scannerSendsSuffix())
        return;
    if (m_ui->spedition_barcode->text().size() >= kScannedBarcodeLength)
        spedition_starten();
}

bool FreightPage::edit_barcode_speditionKeyDown(int key)
{
    if (!isReturn(key))
        return false;
    if (!m_ui->spedition_barcode->text().isEmpty() && !m_ui->spedition_kartons->text().isEmpty())
        spedition_starten();
    return true;
}

bool FreightPage::edit_gewicht_speditionKeyDown(int key)
{
    if (!isReturn(key))
        return false;
    if (!m_ui->spedition_gewicht->text().isEmpty())
        (m_ui->spedition_kartons->text().isEmpty() ? m_ui->spedition_kartons : m_ui->spedition_barcode)->setFocus();
    return true;
}

bool FreightPage::edit_kartons_speditionKeyDown(int key)
{
    if (!isReturn(key))
        return false;
    if (!m_ui->spedition_kartons->text().isEmpty())
        (m_ui->spedition_gewicht->text().isEmpty() ? m_ui->spedition_gewicht : m_ui->spedition_barcode)->setFocus();
    return true;
}

bool FreightPage::edit_paletten_speditionKeyDown(int key)
{
    if (!isReturn(key))
        return false;
    if (!m_ui->spedition_paletten->text().isEmpty())
        m_ui->spedition_start->click();
    return true;
}
