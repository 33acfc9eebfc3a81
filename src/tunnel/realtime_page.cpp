// The realtime scanner page: weights sent over the tunnel, the locked barcodes, and the queue of orders whose
// labels the back office announced.
#include "tunnel/realtime_page.h"

#include "base/window_timer.h"
#include "services/accessible_names.h"
#include "services/services.h"
#include "tunnel/realtime_weights.h"

#include "ui_page_echtzeitscanner.h"

#include <QKeyEvent>
#include <QListWidget>

using namespace Qt::StringLiterals;

namespace {
const QString kShowLocked = u"Gesperrte Anzeigen"_s;
const QString kShowQueue = u"Bearbeitungsliste anzeigen"_s;
} // namespace

RealtimePage::RealtimePage(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PageEchtzeitscanner>())
{
}

void RealtimePage::build()
{
    if (m_built)
        return;
    m_built = true;
    m_ui->setupUi(this);
    accessibility::nameAfterCaptions(this);
}

RealtimePage::~RealtimePage() = default;

void RealtimePage::start(Services &services)
{
    build();
    m_services = &services;
    QueTimer = new WindowTimer(this);
    QueTimer->setInterval(1000);
    connect(QueTimer, &WindowTimer::timeout, this, &RealtimePage::QueTimerTimer);
    connect(m_ui->echtzeit_gewicht_setzen, &QPushButton::clicked, this, &RealtimePage::echtzeit_gewicht_setzenClick);
    connect(m_ui->echtzeitscanner_auftrag_anzeigen, &QPushButton::clicked, this,
            &RealtimePage::echtzeitscanner_auftrag_anzeigenClick);
    connect(m_ui->echtzeitscanner_alleentsperren, &QPushButton::clicked, this,
            &RealtimePage::echtzeitscanner_alleentsperrenClick);
    m_ui->echtzeit_barcode->installEventFilter(this);
    // A burst of orders refreshes the queue view once, not once per order.
    m_labelQueueViewRefresh.setSingleShot(true);
    m_labelQueueViewRefresh.setInterval(kLabelQueueViewRefreshMs);
    connect(&m_labelQueueViewRefresh, &QTimer::timeout, this, [this] {
        if (label_queue_view_shown())
            fill_label_queue_view(Versandlabelque);
    });
    m_ui->VersandlabelQueLog->setPlainText(QString());
}

bool RealtimePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->echtzeit_barcode && event->type() == QEvent::KeyPress)
        echtzeit_barcodeKeyPress(static_cast<QKeyEvent *>(event)->key());
    return QWidget::eventFilter(watched, event);
}

bool RealtimePage::takeFurtherLabel()
{
    const bool furtherLabel = m_ui->CheckBox4->isChecked();
    m_ui->CheckBox4->setChecked(false);
    return furtherLabel;
}

void RealtimePage::realtime_log(const QString &line)
{
    // The page's log starts with one empty line; lines are appended below it. An empty document takes the first
    // appended text into its first line, so that one carries the empty line in front.
    m_services->paneText(m_ui->VersandlabelQueLog, m_realtimeLogStarted ? line : QString(u'\n' + line));
    m_realtimeLogStarted = true;
}

void RealtimePage::echtzeit_gewicht_setzenClick()
{
    const bool furtherLabel = m_ui->CheckBox4->isChecked();
    if (furtherLabel)
        m_ui->CheckBox4->setChecked(false);
    const QString barcode = m_ui->echtzeit_barcode->text();
    switch (realtime::lockBarcode(scanbuffer, barcode)) {
    case realtime::Lock::Locked:
        // Without a connection the message is lost, and the barcode stays locked all the same.
        Q_EMIT weightEntered(realtime::weightMessage(barcode, m_ui->echtzeit_gewicht->text(), furtherLabel));
        break;
    case realtime::Lock::AlreadyLocked: realtime_log(barcode + u" wurde bereits verarbeitet"_s); break;
    }
    m_ui->echtzeit_barcode->clear();
    m_ui->echtzeit_gewicht->clear();
    m_ui->echtzeit_barcode->setFocus();
}

bool RealtimePage::echtzeit_barcodeKeyPress(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    echtzeit_gewicht_setzenClick();
    return true;
}

void RealtimePage::receive_label_order(const QString &order)
{
    m_services->logFile(u"WSClientConnect: WebServer download Versandlabel: "_s + order);
    realtime_log(u"WebServer download Versandlabel: "_s + order);
    Versandlabelque.append(order);
    // The view and the window are painted from the event loop: a burst of pushes costs one refresh, not one each.
    schedule_label_queue_view();
}

void RealtimePage::schedule_label_queue_view()
{
    if (!m_labelQueueViewRefresh.isActive())
        m_labelQueueViewRefresh.start();
}

void RealtimePage::QueTimerTimer()
{
    if (Versandlabelque.isEmpty() || m_labelQueueRunning)
        return;
    // Stopped while the label is fetched: the queue is never worked off twice at once.
    QueTimer->setEnabled(false);
    m_labelQueueRunning = true;
    // A copy: orders pushed while the label is fetched grow the list, which may move its entries elsewhere.
    const QString order = Versandlabelque.constFirst();
    m_services->downloadLabel(order);
    // Entries are only appended at the end meanwhile, so the first is still the one just fetched.
    if (!Versandlabelque.isEmpty())
        Versandlabelque.removeFirst();
    m_labelQueueRunning = false;
    schedule_label_queue_view();
    QueTimer->setEnabled(true);
}

bool RealtimePage::label_queue_view_shown() const
{
    return m_ui->echtzeitscanner_auftrag_anzeigen->text() == kShowLocked;
}

void RealtimePage::fill_label_queue_view(const QStringList &entries)
{
    m_ui->VersandlabelQueWindow->clear();
    m_ui->VersandlabelQueWindow->addItems(entries);
}

void RealtimePage::echtzeitscanner_auftrag_anzeigenClick()
{
    if (label_queue_view_shown()) {
        m_ui->echtzeitscanner_auftrag_anzeigen->setText(kShowQueue);
        m_ui->echzeitscanner_status->setText(u"Gesperrte Labels:"_s);
        accessibility::nameAfterCaption(m_ui->echzeitscanner_status);
        m_ui->echtzeitscanner_alleentsperren->setVisible(true);
        fill_label_queue_view(scanbuffer);
        return;
    }
    m_ui->echtzeitscanner_auftrag_anzeigen->setText(kShowLocked);
    m_ui->echtzeitscanner_alleentsperren->setVisible(false);
    fill_label_queue_view(Versandlabelque);
    m_ui->echzeitscanner_status->setText(u"In Bearbeitung:"_s);
    accessibility::nameAfterCaption(m_ui->echzeitscanner_status);
}

void RealtimePage::echtzeitscanner_alleentsperrenClick()
{
    scanbuffer.clear();
    fill_label_queue_view(scanbuffer);
}
