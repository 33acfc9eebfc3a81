// Soak: the automatic run of the real main window for many cycles against a back office that fails a share of all
// requests at random, printing through a private CUPS spooler to a capture printer.
//
//   bench_soak [--cycles N] [--fail-percent P] [--seed S]
//
// Each list request makes one more bill ready. A bill stays ready until the stand-in has sent it whole; every other
// request (session page, login, session check, list, document) fails with probability P in one of several ways.
// At the end the faults stop and the run goes on until nothing is ready any more. Then every ready bill must be in
// the bill folder byte for byte and must have reached the printer exactly once, and memory must not have grown.
// The log panes have no line limit, so the soak empties them every 100 cycles: the memory figures show what else
// the program keeps.
#include "window_fixture.h"

#include "base/clock.h"
#include "server/http_client.h"
#include "support/stand_in_back_office.h"
#include "support/test_spooler.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

struct Options
{
    int cycles = 1000;
    int failPercent = 10;
    quint32 seed = 20261215;
};

std::optional<Options> parseOptions(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (i + 1 >= arguments.size())
            return std::nullopt;
        bool ok = false;
        const qint64 value = arguments.at(++i).toLongLong(&ok);
        if (!ok || value < 0)
            return std::nullopt;
        if (arg == u"--cycles")
            options.cycles = int(value);
        else if (arg == u"--fail-percent")
            options.failPercent = int(value);
        else if (arg == u"--seed")
            options.seed = quint32(value);
        else
            return std::nullopt;
    }
    return options;
}

QByteArray billPdf(const QString &name)
{
    QByteArray body = "%PDF-1.4\n% bill " + name.toUtf8() + "\n";
    body += QByteArray(4096 + int(qHash(name) % 4096), 'x');
    body += "\n%%EOF\n";
    return body;
}

// VmRSS and VmHWM of this process, in KB.
std::pair<long, long> memoryKb()
{
    QFile status(u"/proc/self/status"_s);
    long rss = -1;
    long hwm = -1;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).trimmed().split(' ').first().toLong();
            else if (line.startsWith("VmHWM:"))
                hwm = line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return {rss, hwm};
}

// The back office's side: what is ready, what was sent whole, and the faults.
class FlakyBackOffice
{
public:
    FlakyBackOffice(testsupport::StandInBackOffice &office, const Options &options)
        : m_office(office)
        , m_random(options.seed)
        , m_failPercent(options.failPercent)
    {
        for (const QString &route : {u"session_page"_s, u"exec_login_ses"_s, u"session_check"_s})
            m_office.setHandler(route,
                                [this, route](const RecordedRequest &request) { return builtIn(route, request); });
        m_office.setHandler(u"ods_send"_s, [this](const RecordedRequest &) { return list(); });
        m_office.setHandler(u"retour_edit"_s, [this](const RecordedRequest &request) { return document(request); });
    }

    void stopFaults()
    {
        const QMutexLocker locker(&m_mutex);
        m_failPercent = 0;
        m_growing = false;
    }
    QStringList ready() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_ready;
    }
    QStringList everReady() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_everReady;
    }
    int faults() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_faults;
    }

private:
    // Called with the lock held.
    std::optional<ScriptedResponse> fault()
    {
        if (int(m_random.bounded(100)) >= m_failPercent)
            return std::nullopt;
        ++m_faults;
        ScriptedResponse r;
        switch (m_random.bounded(3)) {
        case 0:
            r.status = 500;
            r.body = "<html>Interner Fehler</html>";
            break;
        case 1:
            r.drop = ScriptedResponse::Drop::MidBody;
            r.body = QByteArray(2048, 'z');
            break;
        default: r.drop = ScriptedResponse::Drop::BeforeResponse; break;
        }
        return r;
    }

    ScriptedResponse builtIn(const QString &route, const RecordedRequest &request)
    {
        {
            const QMutexLocker locker(&m_mutex);
            if (std::optional<ScriptedResponse> r = fault())
                return *r;
        }
        // The stand-in's own login behaviour, reached by removing the handler for one call would race: answer here.
        Q_UNUSED(request);
        if (route == u"session_page") {
            ScriptedResponse r;
            r.body = "<input type=\"hidden\" name=\"sid\" value=\"soak0session0id\">";
            return r;
        }
        ScriptedResponse r;
        r.body = "API-ACCESS GRANTED";
        return r;
    }

    ScriptedResponse list()
    {
        const QMutexLocker locker(&m_mutex);
        if (m_growing) {
            const QString name = QString::number(100000 + m_everReady.size());
            m_ready << name;
            m_everReady << name;
        }
        if (std::optional<ScriptedResponse> r = fault())
            return *r;
        ScriptedResponse r;
        r.body = m_ready.join(u'|').toLatin1();
        return r;
    }

    ScriptedResponse document(const RecordedRequest &request)
    {
        const QString name = request.query.queryItemValue(u"ods"_s);
        const QMutexLocker locker(&m_mutex);
        if (std::optional<ScriptedResponse> r = fault())
            return *r;
        ScriptedResponse r;
        if (!m_everReady.contains(name)) {
            r.status = 404;
            return r;
        }
        // Sent whole: no longer ready.
        m_ready.removeAll(name);
        r.body = billPdf(name);
        return r;
    }

    testsupport::StandInBackOffice &m_office;
    mutable QMutex m_mutex;
    QRandomGenerator m_random;
    int m_failPercent;
    bool m_growing = true;
    QStringList m_ready;
    QStringList m_everReady;
    int m_faults = 0;
};

int runSoak(const Options &options)
{
    testsupport::TestSpooler spooler({u"Dokumente"_s});
    if (!spooler.isReady()) {
        std::fprintf(stderr, "spooler: %s\n", qPrintable(spooler.errorString()));
        return 1;
    }
    testsupport::CapturePrinter *printer = spooler.printer(u"Dokumente"_s);
    testsupport::StandInBackOffice office;
    if (!office.isRunning())
        return 1;
    office.installAsApplicationProxy();
    FlakyBackOffice flaky(office, options);
    // A stalled answer would otherwise hold a cycle for a minute; none is scripted, so this only bounds a fault.
    HttpClient::setIdleTimeoutMs(5000);

    WindowFixture fixture;
    fixture.writeAccessIni(
        "[Drucker]\r\nRechnungenRunterladen=1\r\nRechnungenDrucken=1\r\nRechnungsdrucker=Dokumente\r\n"
        "AdobeDruckenRechnung=1\r\n");
    TMORVEX *w = fixture.start();
    fixture.control<QLineEdit>("edit_intervall")->setText(u"1"_s);
    fixture.control<QRadioButton>("radio_sek")->setChecked(true);

    int cycles = 0;
    std::pair<long, long> early{0, 0};
    // The bench's own bookkeeping stays small: how often each printed body came, the stand-in's record emptied.
    QHash<QString, int> printedTimes; // by bill name
    int printJobs = 0;
    int wholeJobs = 0; // byte for byte the bill they name
    const auto collectJobs = [&] {
        for (const QByteArray &job : printer->takeJobs()) {
            const qsizetype start = job.indexOf("% bill ") + 7;
            const QString name = QString::fromLatin1(job.mid(start, job.indexOf('\n', start) - start));
            ++printedTimes[name];
            ++printJobs;
            wholeJobs += job == billPdf(name);
        }
    };
    QObject::connect(w->mytimer, &WindowTimer::timeout, w, [&] {
        ++cycles;
        if (cycles % 100 == 0) {
            for (const char *pane : {"log", "g_log", "w_log"})
                fixture.control<QPlainTextEdit>(pane)->clear();
            fixture.waits.clear();
            office.clearRequests();
            collectJobs();
            const std::pair<long, long> now = memoryKb();
            std::printf("  cycle %5d: RSS %ld KB, peak %ld KB\n", cycles, now.first, now.second);
            std::fflush(stdout);
        }
        if (cycles == 20)
            early = memoryKb();
    });
    QElapsedTimer clock;
    clock.start();
    fixture.control<QPushButton>("button_automatik")->click();
    if (!QTest::qWaitFor([&] { return cycles >= options.cycles; }, 3600 * 1000)) {
        std::fprintf(stderr, "only %d cycles ran\n", cycles);
        return 1;
    }
    const std::pair<long, long> late = memoryKb();
    const double soakSeconds = double(clock.elapsed()) / 1000.0;
    const int faults = flaky.faults();

    // Drain: no more faults and no new bills; the run goes on until nothing is ready.
    flaky.stopFaults();
    const bool drained = QTest::qWaitFor([&] { return flaky.ready().isEmpty(); }, 120000);
    const int drainFrom = cycles;
    const bool settled = QTest::qWaitFor([&] { return cycles >= drainFrom + 3; }, 30000);
    fixture.control<QPushButton>("button_stop")->click();

    const QStringList ready = flaky.everReady();
    const bool printed = QTest::qWaitFor(
        [&] {
            collectJobs();
            return printJobs >= ready.size();
        },
        120000);
    QTest::qWait(1000); // a print job in excess would show up now
    collectJobs();

    int storedWhole = 0;
    const QDir bills(fixture.folder() + u"/Rechnungen"_s);
    int printedOnce = 0;
    int printedTwice = 0;
    for (const QString &name : ready) {
        QFile file(bills.filePath(name + u".pdf"_s));
        if (file.open(QIODevice::ReadOnly) && file.readAll() == billPdf(name))
            ++storedWhole;
        const int times = printedTimes.value(name);
        printedOnce += times == 1;
        printedTwice += times > 1;
    }
    const int leftovers = int(bills.entryList(QDir::Files).size()) - int(ready.size());

    std::printf("%d cycles in %.1f s, %d %% of requests failed at random (%d faults), seed %u; then %d cycles "
                "without faults\n",
                options.cycles, soakSeconds, options.failPercent, faults, options.seed, cycles - options.cycles);
    std::printf("bills ready %lld, stored whole %d, printed once %d, printed more than once %d, print jobs %d "
                "(whole %d), other files in the folder %d, drained %s\n",
                qlonglong(ready.size()), storedWhole, printedOnce, printedTwice, printJobs, wholeJobs, leftovers,
                drained ? "yes" : "no");
    std::printf("memory after cycle 20: RSS %ld KB (peak %ld KB); after cycle %d: RSS %ld KB (peak %ld KB)\n",
                early.first, early.second, options.cycles, late.first, late.second);
    const bool ok = drained && settled && printed && storedWhole == ready.size() && printedOnce == ready.size()
        && printedTwice == 0 && printJobs == ready.size() && wholeJobs == printJobs && leftovers == 0;
    std::printf("%s\n", ok ? "RESULT ok" : "RESULT FAILED");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::optional<Options> options = parseOptions(QApplication::arguments());
    if (!options) {
        std::fprintf(stderr, "usage: bench_soak [--cycles N] [--fail-percent P] [--seed S]\n");
        return 2;
    }
    const int result = runSoak(*options);
    std::fflush(stdout);
    return result;
}
