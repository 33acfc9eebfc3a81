#include "demo/demo_back_office.h"

#include "app/version.h"
#include "demo/demo_documents.h"
#include "support/stand_in_back_office.h"

#include <QDate>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QQueue>

#include <cstdio>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace demo {

namespace {

// Documents kept for download; older ones are forgotten (a long demo costs no growing memory).
constexpr int kKeptDocuments = 200;

ScriptedResponse response(const QByteArray &body, const QByteArray &contentType, const QByteArray &command = {})
{
    ScriptedResponse r;
    r.body = body;
    r.headers = {{QByteArrayLiteral("Content-Type"), contentType}};
    if (!command.isEmpty())
        r.headers.append({QByteArrayLiteral("X-Morvex-Command"), command});
    return r;
}

ScriptedResponse text(const QString &body)
{
    return response(body.toUtf8(), QByteArrayLiteral("text/plain; charset=UTF-8"));
}

ScriptedResponse notFound()
{
    ScriptedResponse r;
    r.status = 404;
    r.body = QByteArrayLiteral("Not Found");
    return r;
}

void say(const QString &line)
{
    std::fprintf(stderr, "Demo-Backoffice: %s\n", qPrintable(line));
    std::fflush(stderr);
}

QString listBody(const QStringList &names)
{
    QString body;
    for (const QString &name : names)
        body += name + u'|';
    return body;
}

} // namespace

// What the back office has to offer, shared by the day (main thread) and the request handlers (the stand-in's
// thread). The lists hold what the program has not fetched yet, as a real back office lists unprinted documents.
struct DemoDay
{
    QMutex mutex;
    QStringList bills;
    QStringList dhlLabels;
    QStringList glsLabels;
    QStringList creditNotes;
    QHash<QString, ScriptedResponse> documents; // by "<kind>:<name>"
    QQueue<QString> documentKeys;               // oldest first

    void publish(const QString &key, const ScriptedResponse &document)
    {
        const QMutexLocker lock(&mutex);
        if (!documents.contains(key))
            documentKeys.enqueue(key);
        documents.insert(key, document);
        while (documentKeys.size() > kKeptDocuments)
            documents.remove(documentKeys.dequeue());
    }

    // The document, which then leaves the list it stood in.
    ScriptedResponse fetch(const QString &key, const QString &name, std::initializer_list<QStringList *> lists)
    {
        const QMutexLocker lock(&mutex);
        for (QStringList *list : lists)
            list->removeAll(name);
        const auto found = documents.constFind(key);
        return found == documents.constEnd() ? notFound() : *found;
    }

    QString list(QStringList DemoDay::*which)
    {
        const QMutexLocker lock(&mutex);
        return listBody(this->*which);
    }

    void add(QStringList DemoDay::*which, const QString &name)
    {
        const QMutexLocker lock(&mutex);
        (this->*which).append(name);
    }

    // The last order that got a DHL label: the parcel a weight is for (the demo has no parcels of its own).
    QString parcelOrder;
    void setParcelOrder(const QString &order)
    {
        const QMutexLocker lock(&mutex);
        parcelOrder = order;
    }
    QString currentParcelOrder()
    {
        const QMutexLocker lock(&mutex);
        return parcelOrder;
    }

    // Main thread only.
    int nextOrder = 0;
    int nextCreditNote = 0;
    int event = 0;
    QList<DemoOrder> billed;         // orders with a bill, for credit notes
    QQueue<DemoOrder> deliveryNotes; // orders whose delivery note is still to come over the tunnel

    DemoOrder newOrder() { return {QString::number(++nextOrder), QDate::currentDate()}; }
};

DemoBackOffice::DemoBackOffice(int paceMs, int firstOrder, int firstCreditNote, QObject *parent)
    : QObject(parent)
    , m_office(std::make_unique<testsupport::StandInBackOffice>())
    , m_day(std::make_shared<DemoDay>())
{
    m_day->nextOrder = firstOrder - 1;
    m_day->nextCreditNote = firstCreditNote - 1;
    // A long demo keeps no record of its requests and tunnel messages.
    m_office->setKeepRequests(false);
    m_office->setKeepTunnelMessages(false);
    m_office->setCredentials(QString::fromUtf16(kUser), QString::fromUtf16(kPassword));
    m_office->setVersion(QString::fromUtf16(kVersionLabel).toUtf8());

    const std::shared_ptr<DemoDay> day = m_day;
    m_office->setHandler(u"ods_send"_s, [day](const RecordedRequest &request) {
        const QString fc = request.query.queryItemValue(u"fc"_s, QUrl::FullyDecoded);
        if (fc.isEmpty())
            return text(day->list(&DemoDay::bills));
        if (fc == "label"_L1)
            return text(day->list(&DemoDay::dhlLabels));
        if (fc == "label_gls"_L1)
            return text(day->list(&DemoDay::glsLabels));
        if (fc == "gutschrift"_L1)
            return text(day->list(&DemoDay::creditNotes));
        return text(QString()); // no dunning letters, no Hermes shipments today
    });
    m_office->setHandler(u"retour_edit"_s, [day](const RecordedRequest &request) {
        const QString order = request.query.queryItemValue(u"ods"_s, QUrl::FullyDecoded);
        return day->fetch(u"bill:"_s + order, order, {&day->bills});
    });
    // DHL and GLS labels come from the same request; the order decides which.
    m_office->setHandler(u"send_imp"_s, [day](const RecordedRequest &request) {
        const QString order = request.query.queryItemValue(u"ods"_s, QUrl::FullyDecoded);
        return day->fetch(u"label:"_s + order, order, {&day->dhlLabels, &day->glsLabels});
    });
    m_office->setHandler(u"gut_print_gutschrift"_s, [day](const RecordedRequest &request) {
        const QString number = request.query.queryItemValue(u"gut"_s, QUrl::FullyDecoded);
        return day->fetch(u"credit:"_s + number, number, {&day->creditNotes});
    });
    // The documents the tunnel names by their address.
    m_office->setHandler(u"demo_dokument"_s, [day](const RecordedRequest &request) {
        const QString name = request.query.queryItemValue(u"doc"_s, QUrl::FullyDecoded);
        return day->fetch(u"doc:"_s + name, name, {});
    });
    // A weight scanned or typed at the packing table: recorded for the parcel's order, whose label the program then
    // fetches again. What arrived is said exactly, so that a run can be checked against what was scanned.
    m_office->setHandler(u"ods_mod_ex"_s, [day](const RecordedRequest &request) {
        const QString barcode = request.query.queryItemValue(u"barcode"_s, QUrl::FullyDecoded);
        const QString weight = request.query.queryItemValue(u"gewicht"_s, QUrl::FullyDecoded);
        const QString order = day->currentParcelOrder();
        const QString freight = request.query.hasQueryItem(u"spedition"_s) ? u" (Spedition)"_s : QString();
        if (order.isEmpty()) {
            say(u"Gewicht %1 für Barcode \"%2\" erhalten%3, noch keine Bestellung mit Versandlabel"_s.arg(
                weight, barcode, freight));
            return text(u"false"_s);
        }
        say(u"Gewicht %1 für Barcode \"%2\" erhalten%3, Bestellung %4"_s.arg(weight, barcode, freight, order));
        return text(order);
    });
    // The freight page's lists, asked for at start-up.
    m_office->setHandler(u"/admin/speditionen"_s,
                         [](const RecordedRequest &) { return text(u"DHL|GLS|Spedition Hansen"_s); });
    m_office->setHandler(u"/admin/packtyp"_s,
                         [](const RecordedRequest &) { return text(u"Karton|Europalette|Gitterbox"_s); });

    m_dayTimer.setInterval(paceMs);
    connect(&m_dayTimer, &QTimer::timeout, this, &DemoBackOffice::nextEvent);
    m_tunnelTimer.setInterval(1000);
    connect(&m_tunnelTimer, &QTimer::timeout, this, &DemoBackOffice::tunnelTick);
    // Something over the tunnel every two paces, at least every four seconds.
    m_pushEverySeconds = qMax(4, 2 * paceMs / 1000);
}

DemoBackOffice::~DemoBackOffice() = default;

bool DemoBackOffice::isRunning() const
{
    return m_office->isRunning();
}

void DemoBackOffice::installAsApplicationProxy()
{
    m_office->installAsApplicationProxy();
}

void DemoBackOffice::start()
{
    // The morning's first orders are waiting when the program first asks.
    nextEvent();
    nextEvent();
    m_dayTimer.start();
    m_tunnelTimer.start();
}

void DemoBackOffice::announce(const QString &line) const
{
    say(line);
}

void DemoBackOffice::nextEvent()
{
    DemoDay &day = *m_day;
    const auto billFor = [&day](const DemoOrder &order, const QByteArray &command = {}) {
        day.publish(u"bill:"_s + order.number, response(billPdf(order), QByteArrayLiteral("application/pdf"), command));
        day.add(&DemoDay::bills, order.number);
        day.billed.append(order);
        if (day.billed.size() > 20)
            day.billed.removeFirst();
        day.deliveryNotes.enqueue(order);
        if (day.deliveryNotes.size() > 20)
            day.deliveryNotes.dequeue();
    };
    // A new order whose bill comes with a shipping label of the given list.
    const auto billWithLabel = [&](QStringList DemoDay::*labels, QByteArray (*label)(const DemoOrder &),
                                   const QByteArray &type, const QString &carrier) {
        const DemoOrder order = day.newOrder();
        billFor(order);
        day.publish(u"label:"_s + order.number, response(label(order), type));
        day.add(labels, order.number);
        if (labels == &DemoDay::dhlLabels)
            day.setParcelOrder(order.number);
        announce(u"Bestellung %1: Rechnung und %2-Label bereit"_s.arg(order.number, carrier));
    };

    switch (day.event++ % 6) {
    case 0:
    case 5: {
        const DemoOrder order = day.newOrder();
        billFor(order);
        announce(u"Bestellung %1: Rechnung bereit"_s.arg(order.number));
        break;
    }
    case 1: billWithLabel(&DemoDay::dhlLabels, &dhlLabelPdf, QByteArrayLiteral("application/pdf"), u"DHL"_s); break;
    case 2: {
        // A return for one of the recent orders.
        const DemoOrder order
            = day.billed.isEmpty() ? day.newOrder() : day.billed.at(day.nextCreditNote % day.billed.size());
        const QString number = u"GS-"_s + QString::number(++day.nextCreditNote);
        day.publish(u"credit:"_s + number,
                    response(creditNotePdf(number, order), QByteArrayLiteral("application/pdf")));
        day.add(&DemoDay::creditNotes, number);
        announce(u"Gutschrift %1 zu Bestellung %2 bereit"_s.arg(number, order.number));
        break;
    }
    case 3: billWithLabel(&DemoDay::glsLabels, &glsLabelData, QByteArrayLiteral("text/plain"), u"GLS"_s); break;
    case 4: {
        // The label of a second order is in no list: the bill's answer tells the program to fetch it.
        const DemoOrder order = day.newOrder();
        const DemoOrder labelled = day.newOrder();
        day.publish(u"label:"_s + labelled.number,
                    response(dhlLabelPdf(labelled), QByteArrayLiteral("application/pdf")));
        billFor(order, "LAB=" + labelled.number.toUtf8());
        day.setParcelOrder(labelled.number);
        announce(u"Bestellung %1: Rechnung bereit, ihre Antwort trägt das Kommando LAB=%2"_s.arg(order.number,
                                                                                                 labelled.number));
        break;
    }
    }
}

void DemoBackOffice::tunnelTick()
{
    if (m_office->openTunnelConnections() == 0) {
        m_tunnelSeconds = -1;
        return;
    }
    // The first push two seconds after the link came up, then one every m_pushEverySeconds.
    if (++m_tunnelSeconds < 2 || (m_tunnelSeconds - 2) % m_pushEverySeconds != 0)
        return;
    DemoDay &day = *m_day;
    // Every third push a product label for the realtime label printer, the first one included; otherwise the
    // delivery note of the next packed order.
    const bool productLabel = m_tunnelPushes % 3 == 0 || day.deliveryNotes.isEmpty();
    const DemoOrder order
        = productLabel ? (day.billed.isEmpty() ? day.newOrder() : day.billed.last()) : day.deliveryNotes.dequeue();
    const QString name = (productLabel ? u"etikett-"_s : u"lieferschein-"_s) + order.number;
    day.publish(
        u"doc:"_s + name,
        response(productLabel ? productLabelPdf(order) : deliveryNotePdf(order), QByteArrayLiteral("application/pdf")));
    const QString address = u"https://"_s + QString::fromUtf16(kInstance) + u'.' + QString::fromUtf16(kDomain)
        + u"/admin/?do=demo_dokument&doc="_s + name;
    const QString command = (productLabel ? u"get_http "_s : u"get_wne "_s) + address;
    if (m_office->sendTunnelMessage(command)) {
        ++m_tunnelPushes;
        announce(u"über den Tunnel: "_s + command);
    }
}

} // namespace demo
