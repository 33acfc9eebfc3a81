#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

class Services;
class WindowTimer;
namespace Ui {
class PageEchtzeitscanner;
}

// The realtime scanner page: weights sent over the tunnel, the locked barcodes, and the queue of orders whose
// labels the back office announced, worked off one at a time by its timer.
class RealtimePage : public QWidget
{
    Q_OBJECT

public:
    explicit RealtimePage(QWidget *parent = nullptr);
    ~RealtimePage() override;
    // Builds the page's form, once; start() builds it when it is not yet. The window builds its rooms after its
    // first paint: until then a room is an empty tab.
    void build();

    // Connects the controls and makes the queue's timer (started by the start-up). Until then the page does nothing.
    void start(Services &services);

    void echtzeit_gewicht_setzenClick();
    // True when the key was Return.
    bool echtzeit_barcodeKeyPress(int key);
    void QueTimerTimer();
    void echtzeitscanner_auftrag_anzeigenClick();
    void echtzeitscanner_alleentsperrenClick();
    // An order announced by the back office ("get_label").
    void receive_label_order(const QString &order);
    // A line of the page's log.
    void realtime_log(const QString &line);
    // "weiteres Versandlabel anfordern" of the next weight, cleared as a weight of the scale takes it.
    bool takeFurtherLabel();

    // The orders waiting for their labels and the barcodes already sent from this page.
    QStringList Versandlabelque;
    QStringList scanbuffer;
    WindowTimer *QueTimer = nullptr;

Q_SIGNALS:
    // A weight message for the back office, over the tunnel.
    void weightEntered(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fill_label_queue_view(const QStringList &entries);
    bool label_queue_view_shown() const;
    // The queue view shows the queue at most kLabelQueueViewRefreshMs after it changed.
    void schedule_label_queue_view();

    const std::unique_ptr<Ui::PageEchtzeitscanner> m_ui;

    bool m_built = false;
    Services *m_services = nullptr;
    QTimer m_labelQueueViewRefresh;
    static constexpr int kLabelQueueViewRefreshMs = 100;
    bool m_labelQueueRunning = false;
    bool m_realtimeLogStarted = false;
};
