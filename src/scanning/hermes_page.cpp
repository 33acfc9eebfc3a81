// The Hermes hand-over: shipment data of an order as a CSV file in the folder the carrier's own
// client program watches.
#include "scanning/hermes_page.h"

#include "base/shutdown.h"
#include "documents/document_files.h"
#include "documents/retry_policy.h"
#include "server/back_office.h"
#include "server/http_client.h"
#include "server/plain_cause.h"
#include "services/accessible_names.h"
#include "services/dialogs.h"
#include "services/services.h"

#include "ui_page_hermes.h"

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

HermesPage::HermesPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PageHermes>())
{
}

void HermesPage::build()
{
    if (m_built)
        return;
    m_built = true;
    m_ui->setupUi(this);
    accessibility::nameAfterCaptions(this);
}

HermesPage::~HermesPage() = default;

void HermesPage::start(Services &services)
{
    build();
    m_services = &services;
    connect(m_ui->Button3, &QPushButton::clicked, this, &HermesPage::Button3Click);
    connect(m_ui->Edit2, &QLineEdit::returnPressed, this, &HermesPage::Button3Click);
    m_ui->Edit3->installEventFilter(this);
}

bool HermesPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->Edit3 && event->type() == QEvent::MouseButtonRelease)
        Edit3Click();
    return QWidget::eventFilter(watched, event);
}

QString HermesPage::folder() const
{
    return m_ui->Edit3->text();
}

void HermesPage::setFolder(const QString &folder)
{
    m_ui->Edit3->setText(folder);
}

QPlainTextEdit *HermesPage::logPane() const
{
    return m_ui->Memo1;
}

void HermesPage::h_logger(const QString &Text)
{
    m_services->paneLine(m_ui->Memo1, Text);
}

void HermesPage::transfer(const QString &barcode)
{
    m_ui->Edit2->setText(barcode);
    Button3Click();
}

void HermesPage::Edit3Click()
{
    const QString folder = dialogs::chooseFolder(u"Select Directory"_s, u"Select"_s);
    if (!folder.isEmpty())
        m_ui->Edit3->setText(QDir::toNativeSeparators(folder));
    m_services->saveSettings();
}

void HermesPage::Button3Click()
{
    const QString barcode = m_ui->Edit2->text();
    const QString folder = m_ui->Edit3->text();
    // "Hermespfad" is the setting's placeholder, not a folder the carrier's program watches.
    if (barcode.isEmpty() || folder.isEmpty() || folder == u"Hermespfad") {
        h_logger(u"Bitte Pfad wählen und Barcode Scannen!"_s);
        return;
    }
    // The barcode becomes a file name in the watched folder; one that could leave it is refused.
    if (!isSafeDocumentName(barcode + u".csv"_s)) {
        const QString line = u"Ungültiger Barcode abgelehnt: \""_s + barcode + u'"';
        h_logger(line);
        m_services->logFile(u"hermes_client: "_s + line);
        return;
    }
    m_services->sessionGuard();
    if (Shutdown::requested())
        return;
    h_logger(u"Daten für Barcode "_s + barcode + u" werden heruntergeladen."_s);
    const QString path = QDir(QDir::fromNativeSeparators(folder)).filePath(barcode + u".csv"_s);
    const QString url = backoffice::hermesUrl(m_services->backOfficeAddress(), m_services->sessionId(), barcode,
                                              m_services->printers().labels);
    m_services->logFile(u"hermes_client: "_s + url);
    HttpClient http(m_services->userAgent());
    // Written under a temporary name beside the file and renamed only when the answer is whole:
    // the carrier's program never sees a part of it.
    const HttpResult answer = http.download(HttpClient::urlAsBuilt(url), path);
    if (!answer.ok) {
        switch (m_services->retryAfterFailure(retrypolicies::hermesTransfer(), answer, nullptr)) {
        case Services::RetryStep::Stop: return;
        case Services::RetryStep::Again: Button3Click(); return;
        case Services::RetryStep::GiveUp: break;
        }
        const QString line = u"Konnte Versandlabel "_s + barcode + u".csv nicht herunterladen."_s;
        m_services->mainLog(line);
        m_services->logFile(u"hermes_client: "_s + line);
        m_services->showDownloadFailure(u"Client-Fehler: Versandlabel "_s + barcode
                                            + u" konnte nicht heruntergeladen werden. Bitte Druck kontrollieren"_s,
                                        plainCause(answer));
        return;
    }
    m_services->resetAttemptCount();
    const QString message = QString::fromUtf8(answer.header("X-Error-Message"));
    if (!message.isEmpty()) {
        h_logger(u"Server meldet: "_s + message);
        m_services->logFile(u"hermes_client: Server meldet: "_s + message);
        m_services->alert(message);
    } else {
        h_logger(u"Gespeichert unter: "_s + QDir::toNativeSeparators(path));
        m_services->logFile(u"hermes_client: Server meldet: "_s);
    }
    m_ui->Edit2->clear();
    m_services->runCommand(QString::fromUtf8(answer.header("X-Morvex-Command")));
}
