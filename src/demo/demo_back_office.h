#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace testsupport {
class StandInBackOffice;
}

namespace demo {

struct DemoDay;

// The back office of the demo: the tests' stand-in (HTTPS, the WebSocket tunnel and a CONNECT proxy on loopback,
// served from a thread of its own) scripted as a day at a packing table. Orders come in at a steady pace; the
// program finds them in the lists it polls and fetches their documents exactly as from the real back office:
// bills (ods_send, retour_edit), DHL and GLS labels (ods_send fc=label / fc=label_gls, send_imp), credit notes
// (fc=gutschrift, gut_print_gutschrift), a label ordered by a server command (X-Morvex-Command: LAB=...) and, once
// the realtime link is up, delivery notes ("get_wne") and product labels ("get_http") pushed over the tunnel.
//
// One event per pace: a new order with its bill; every few events one with a DHL or GLS label, a credit note, or
// a bill whose answer carries the server command. Two events are there from the start. Lives in the main thread.
class DemoBackOffice : public QObject
{
public:
    // The access data the stand-in accepts.
    static constexpr char16_t kInstance[] = u"demo";
    static constexpr char16_t kDomain[] = u"morvex.de"; // the stand-in's certificate covers *.morvex.de
    static constexpr char16_t kUser[] = u"demo";
    static constexpr char16_t kPassword[] = u"demo";

    // Order numbers go on after firstOrder, credit note numbers after firstCreditNote.
    DemoBackOffice(int paceMs, int firstOrder, int firstCreditNote, QObject *parent = nullptr);
    ~DemoBackOffice() override;

    bool isRunning() const;
    // This process's connections go through the stand-in's proxy and trust its certificate authority, until the
    // back office is destroyed. Never called without --demo.
    void installAsApplicationProxy();
    // Starts the day.
    void start();

private:
    void nextEvent();
    void tunnelTick();
    void announce(const QString &line) const;

    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::shared_ptr<DemoDay> m_day;
    QTimer m_dayTimer;
    QTimer m_tunnelTimer;
    int m_tunnelSeconds = -1; // of the link being up; -1 while it is down
    int m_tunnelPushes = 0;
    int m_pushEverySeconds = 0;
};

} // namespace demo
