// The realtime scanner page: weights sent over the tunnel, the locked barcodes, and the queue of orders whose
// labels the back office announced.
#include "app/tmorvex.h"

#include "tunnel/realtime_weights.h"
#include "tunnel/tunnel_client.h"

#include <QListWidget>

using namespace Qt::StringLiterals;

namespace {
const QString kShowLocked = u"Gesperrte Anzeigen"_s;
const QString kShowQueue = u"Bearbeitungsliste anzeigen"_s;
} // namespace

void TMORVEX::setupLabelQueue()
{
    QueTimer = new WindowTimer(this);
    QueTimer->setInterval(1000);
    connect(QueTimer, &WindowTimer::timeout, this, &TMORVEX::QueTimerTimer);
    connect(echtzeit_gewicht_setzen, &QPushButton::clicked, this, &TMORVEX::echtzeit_gewicht_setzenClick);
    connect(echtzeitscanner_auftrag_anzeigen, &QPushButton::clicked, this,
            &TMORVEX::echtzeitscanner_auftrag_anzeigenClick);
    connect(echtzeitscanner_alleentsperren, &QPushButton::clicked, this, &TMORVEX::echtzeitscanner_alleentsperrenClick);
    connect(SendLogBtn, &QPushButton::clicked, this, &TMORVEX::SendLogBtnClick);
    echtzeit_barcode->installEventFilter(this);
    // A burst of orders refreshes the queue view once, not once per order.
    m_labelQueueViewRefresh.setSingleShot(true);
    m_labelQueueViewRefresh.setInterval(kLabelQueueViewRefreshMs);
    connect(&m_labelQueueViewRefresh, &QTimer::timeout, this, [this] {
        if (label_queue_view_shown())
            fill_label_queue_view(Versandlabelque);
    });
    VersandlabelQueLog->setPlainText(QString());
}

void TMORVEX::realtime_log(const QString &line)
{
    // The page's log starts with one empty line; lines are appended below it. An empty document takes the first
    // appended text into its first line, so that one carries the empty line in front.
    m_paneLines.add(VersandlabelQueLog, m_realtimeLogStarted ? line : QString(u'\n' + line));
    m_realtimeLogStarted = true;
}

void TMORVEX::echtzeit_gewicht_setzenClick()
{
    const bool furtherLabel = CheckBox4->isChecked();
    if (furtherLabel)
        CheckBox4->setChecked(false);
    const QString barcode = echtzeit_barcode->text();
    switch (realtime::lockBarcode(scanbuffer, barcode)) {
    case realtime::Lock::Locked:
        // Without a connection the message is lost, and the barcode stays locked all the same.
        if (WebSocketClient)
            WebSocketClient->send(realtime::weightMessage(barcode, echtzeit_gewicht->text(), furtherLabel));
        break;
    case realtime::Lock::AlreadyLocked: realtime_log(barcode + u" wurde bereits verarbeitet"_s); break;
    }
    echtzeit_barcode->clear();
    echtzeit_gewicht->clear();
    echtzeit_barcode->setFocus();
}

bool TMORVEX::echtzeit_barcodeKeyPress(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    echtzeit_gewicht_setzenClick();
    return true;
}

void TMORVEX::receive_label_order(const QString &order)
{
    AddToLog(u"WSClientConnect: WebServer download Versandlabel: "_s + order);
    realtime_log(u"WebServer download Versandlabel: "_s + order);
    Versandlabelque.append(order);
    // The view and the window are painted from the event loop: a burst of pushes costs one refresh, not one each.
    schedule_label_queue_view();
}

void TMORVEX::schedule_label_queue_view()
{
    if (!m_labelQueueViewRefresh.isActive())
        m_labelQueueViewRefresh.start();
}

void TMORVEX::QueTimerTimer()
{
    if (Versandlabelque.isEmpty() || m_labelQueueRunning)
        return;
    // Stopped while the label is fetched: the queue is never worked off twice at once.
    QueTimer->setEnabled(false);
    m_labelQueueRunning = true;
    // A copy: orders pushed while the label is fetched grow the list, which may move its entries elsewhere.
    const QString order = Versandlabelque.constFirst();
    download_label(order);
    // Entries are only appended at the end meanwhile, so the first is still the one just fetched.
    if (!Versandlabelque.isEmpty())
        Versandlabelque.removeFirst();
    m_labelQueueRunning = false;
    schedule_label_queue_view();
    QueTimer->setEnabled(true);
}

bool TMORVEX::label_queue_view_shown() const
{
    return echtzeitscanner_auftrag_anzeigen->text() == kShowLocked;
}

void TMORVEX::fill_label_queue_view(const QStringList &entries)
{
    VersandlabelQueWindow->clear();
    VersandlabelQueWindow->addItems(entries);
}

void TMORVEX::echtzeitscanner_auftrag_anzeigenClick()
{
    if (label_queue_view_shown()) {
        echtzeitscanner_auftrag_anzeigen->setText(kShowQueue);
        echzeitscanner_status->setText(u"Gesperrte Labels:"_s);
        echtzeitscanner_alleentsperren->setVisible(true);
        fill_label_queue_view(scanbuffer);
        return;
    }
    echtzeitscanner_auftrag_anzeigen->setText(kShowLocked);
    echtzeitscanner_alleentsperren->setVisible(false);
    fill_label_queue_view(Versandlabelque);
    echzeitscanner_status->setText(u"In Bearbeitung:"_s);
}

void TMORVEX::echtzeitscanner_alleentsperrenClick()
{
    scanbuffer.clear();
    fill_label_queue_view(scanbuffer);
}
