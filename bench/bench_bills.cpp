// Throughput and memory of the bill download loop: the real main window against the stand-in back office,
// over verified TLS through the loopback CONNECT proxy, compared with one curl process reading every download from
// a config file (a fresh connection per document, no process start per document), with bench_floor (the same
// transfers on libcurl's easy interface, then with each file synced and renamed into place as the program stores
// it: the durable floor) and with one curl process per document.
//
//   bench_bills [--docs N] [--doc-size BYTES] [--no-curl] [--no-http]   manual query for N bills, then curl
//   bench_bills --big MIB [--no-curl]                                   one bill of MIB MiB, peak memory, then
//                                                                       curl storing the same bill, then
//                                                                       bench_floor --durable
//   bench_bills --print [--docs N]                                      manual query for N bills printed through a
//                                                                       private CUPS spooler: the gaps of a 10 ms
//                                                                       timer on the window's thread meanwhile,
//                                                                       then the same timer idle (the floor)
//   bench_bills --idle SECONDS                                          logged in, tunnel up, automatic run at its
//                                                                       default interval, real timers: CPU share
//                                                                       and RSS
//   bench_bills --push FILES [--pushes N]                               N label documents pushed over the tunnel
//                                                                       (default 20) with FILES numbered ones in
//                                                                       the folder: how long each stalls the
//                                                                       window's loop, beside the loop idle
//
// Every figure is printed only after the files it describes were checked: count, size and content.
#include "window_fixture.h"

#include "base/clock.h"
#include "support/stand_in_back_office.h"
#include "support/test_spooler.h"
#include "tunnel/tunnel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;
using testsupport::StandInBackOffice;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// The program folder's bills, as the window stores them.
const QString kBillFolder = u"Rechnungen"_s;

struct Options
{
    int docs = 1000;
    qint64 docSize = 2048;
    int bigMiB = 0; // above 0: the single large document case
    bool curl = true;
    bool curlHttp = true;
    bool print = false;  // the print stall case
    int idleSeconds = 0; // above 0: the idle case
    int pushFiles = -1;  // 0 or more: the push case, with this many label documents in the folder
    int pushes = 20;
};

// Process-wide CPU seconds of `who` (RUSAGE_SELF, or RUSAGE_CHILDREN for the waited-for curl processes).
struct CpuSample
{
    double user = 0;
    double sys = 0;
    double total() const { return user + sys; }
};

double seconds(const timeval &tv)
{
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

CpuSample cpuOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long currentRssKb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// CPU seconds of the stand-in's thread (servers and proxy), read from /proc: it runs inside this process, so the
// process's own figures include it, and the client's share is the rest.
double standInThreadCpu()
{
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + u"/comm"_s));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("StandInBack"))
            continue;
        QFile stat(tasks.filePath(tid + u"/stat"_s));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        // Fields after the command name in brackets: state is the first, utime the 12th, stime the 13th.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return -1;
        return (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
    }
    return -1;
}

// A whole sample: wall clock, this process, its reaped children, the stand-in thread.
struct Sample
{
    QElapsedTimer timer;
    CpuSample self;
    CpuSample children;
    double standIn = 0;

    static Sample now()
    {
        Sample s;
        s.self = cpuOf(RUSAGE_SELF);
        s.children = cpuOf(RUSAGE_CHILDREN);
        s.standIn = standInThreadCpu();
        s.timer.start();
        return s;
    }
};

struct Measured
{
    double wallSeconds = 0;
    double selfCpu = 0; // user + sys of this process
    double selfUser = 0;
    double selfSys = 0;
    double childrenCpu = 0; // user + sys of the curl processes
    double standInCpu = 0;  // the stand-in thread's part of selfCpu
};

Measured since(const Sample &start)
{
    Measured m;
    m.wallSeconds = static_cast<double>(start.timer.nsecsElapsed()) / 1e9;
    const CpuSample self = cpuOf(RUSAGE_SELF);
    const CpuSample children = cpuOf(RUSAGE_CHILDREN);
    m.selfUser = self.user - start.self.user;
    m.selfSys = self.sys - start.self.sys;
    m.selfCpu = self.total() - start.self.total();
    m.childrenCpu = children.total() - start.children.total();
    m.standInCpu = standInThreadCpu() - start.standIn;
    return m;
}

// What the stand-in answers for bill `name`: a PDF-like head naming the bill, padded with generated bytes that
// differ from bill to bill, so that a file holding another bill's bytes is caught, and the end marker without
// which the request helper takes a PDF for cut short.
QByteArray smallDocument(const QString &name, qint64 size)
{
    QByteArray body = "%PDF-1.4\n% bill " + name.toUtf8() + '\n';
    const QByteArray end = "\n%%EOF\n";
    const qint64 padding = qMax<qint64>(0, size - body.size() - end.size());
    body += StandInBackOffice::generatedChunk(name.toLongLong() * size, padding);
    return body + end;
}

// The stand-in back office, installed as the window's proxy; empty (and said) when it did not start.
std::unique_ptr<StandInBackOffice> startOffice()
{
    auto office = std::make_unique<StandInBackOffice>();
    if (!office->isRunning()) {
        std::fprintf(stderr, "bench_bills: the stand-in back office did not start\n");
        return nullptr;
    }
    office->installAsApplicationProxy();
    return office;
}

// One list answer that makes every name ready, and each bill answered with its smallDocument().
void serveSmallBills(StandInBackOffice &office, const QStringList &names, qint64 docSize)
{
    ScriptedResponse list;
    list.body = (names.join(u'|') + u'|').toUtf8();
    office.enqueue(u"ods_send"_s, list);
    office.setHandler(u"retour_edit"_s, [docSize](const RecordedRequest &request) {
        ScriptedResponse response;
        response.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/pdf")}};
        response.body = smallDocument(request.query.queryItemValue(u"ods"_s), docSize);
        return response;
    });
}

QStringList documentNames(int count)
{
    QStringList names;
    names.reserve(count);
    for (int i = 1; i <= count; ++i)
        names << QString::number(i);
    return names;
}

// Empty when `folder` holds exactly one .pdf per name, each with the expected bytes.
QString verifySmallDocuments(const QString &folder, const QStringList &names, qint64 docSize)
{
    const QDir dir(folder);
    const qsizetype present = dir.entryList({u"*.pdf"_s}, QDir::Files).size();
    if (present != names.size())
        return u"%1 files in %2, expected %3"_s.arg(present).arg(folder).arg(names.size());
    for (const QString &name : names) {
        QFile file(dir.filePath(name + u".pdf"_s));
        if (!file.open(QIODevice::ReadOnly))
            return u"missing: "_s + file.fileName();
        if (file.readAll() != smallDocument(name, docSize))
            return u"wrong content: "_s + file.fileName();
    }
    return {};
}

// Empty when `path` holds exactly `size` bytes of the generator's sequence; compared a MiB at a time.
QString verifyGenerated(const QString &path, qint64 size, qint64 *blocksCompared)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"missing: "_s + path;
    if (file.size() != size)
        return u"size %1, expected %2"_s.arg(file.size()).arg(size);
    *blocksCompared = 0;
    for (qint64 offset = 0; offset < size; offset += kMiB) {
        const qint64 length = qMin(kMiB, size - offset);
        if (file.read(length) != StandInBackOffice::generatedChunk(offset, length))
            return u"content differs in the MiB at offset %1"_s.arg(offset);
        ++*blocksCompared;
    }
    return {};
}

// Runs a program with an argument list and waits for it; its exit code, or -1 when it could not start or did not
// end normally.
// posix_spawn rather than QProcess: it does not copy this (large) process, so the start costs what a shell's
// would, and the curl figures are not inflated by the harness.
int runProgram(const QStringList &arguments)
{
    std::vector<QByteArray> storage;
    storage.reserve(static_cast<size_t>(arguments.size()));
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Nothing a child prints may mix into the table.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void printRow(const char *label, const QString &value)
{
    std::printf("  %-44s %s\n", label, qPrintable(value));
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

void printMachine()
{
    QFile cpuinfo(u"/proc/cpuinfo"_s);
    QString model = u"unknown"_s;
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : cpuinfo.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                model = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
        }
    }
    std::printf("machine: %ld online CPUs, %s; Qt %s\n", sysconf(_SC_NPROCESSORS_ONLN), qPrintable(model), qVersion());
}

void printTransfer(const char *title, int docs, const Measured &m, bool childCpu)
{
    std::printf("\n%s\n", title);
    printRow("wall time [s]", fixed(m.wallSeconds, 3));
    printRow("documents per second", fixed(docs / m.wallSeconds, 1));
    printRow("wall time per document [ms]", fixed(m.wallSeconds * 1000 / docs, 3));
    if (childCpu) {
        printRow("curl CPU (user+sys) per document [ms]", fixed(m.childrenCpu * 1000 / docs, 3));
        printRow("harness process CPU per document [ms]", fixed(m.selfCpu * 1000 / docs, 3));
    } else {
        printRow("process CPU (user+sys) per document [ms]", fixed(m.selfCpu * 1000 / docs, 3));
        printRow("  of it user / sys [ms]",
                 fixed(m.selfUser * 1000 / docs, 3) + u" / "_s + fixed(m.selfSys * 1000 / docs, 3));
    }
    if (m.standInCpu >= 0) {
        printRow("  of the process: stand-in thread [ms]", fixed(m.standInCpu * 1000 / docs, 3));
        if (!childCpu)
            printRow("  of the process: client (the rest) [ms]", fixed((m.selfCpu - m.standInCpu) * 1000 / docs, 3));
    }
}

struct LoggedInWindow
{
    std::unique_ptr<WindowFixture> fixture;
    TMORVEX *window = nullptr;
};

std::optional<LoggedInWindow> startLoggedIn(StandInBackOffice &office)
{
    LoggedInWindow logged;
    logged.fixture = std::make_unique<WindowFixture>();
    logged.fixture->writeAccessIni("[Drucker]\r\nRechnungenRunterladen=1\r\n");
    logged.window = logged.fixture->start();
    if (!logged.fixture->started() || logged.window->session_id.isEmpty()) {
        std::fprintf(stderr, "bench_bills: the window did not start logged in\n");
        return std::nullopt;
    }
    auto *download = logged.fixture->control<QCheckBox>("check_rechnung_download");
    auto *print = logged.fixture->control<QCheckBox>("check_rechnung_print");
    if (!download || !download->isChecked() || !print) {
        std::fprintf(stderr, "bench_bills: bills are not enabled by the settings file\n");
        return std::nullopt;
    }
    print->setChecked(false);
    office.clearRequests();
    logged.fixture->waits.clear();
    return logged;
}

QStringList requestedNames(const StandInBackOffice &office)
{
    QStringList names;
    for (const RecordedRequest &request : office.requests(u"retour_edit"_s))
        names << request.query.queryItemValue(u"ods"_s);
    return names;
}

QString waitsNote(const QList<quint32> &waits)
{
    quint64 total = 0;
    for (quint32 ms : waits)
        total += ms;
    return u"%1 (%2 ms requested, run at 1/1000)"_s.arg(waits.size()).arg(total);
}

// Sequential curl, one process and one connection per document, against the same stand-in.
std::optional<Measured> runCurl(StandInBackOffice &office, const QString &scheme, const QString &sessionId,
                                const QStringList &names, qint64 docSize, const QString &caFile)
{
    QTemporaryDir out;
    if (!out.isValid())
        return std::nullopt;
    const QString proxy = u"http://127.0.0.1:"_s + QString::number(office.proxyPort());
    office.clearRequests();
    const Sample start = Sample::now();
    for (const QString &name : names) {
        const QString url = scheme + u"://acme.morvex.de/admin/?sid="_s + sessionId + u"&do=retour_edit&ods="_s + name
            + u"&print_rechnung=Rechnung+runterladen"_s;
        // -q first: no ~/.curlrc may change what is measured.
        QStringList arguments{u"curl"_s,    u"-q"_s, u"-s"_s, u"-o"_s, out.filePath(name + u".pdf"_s),
                              u"--proxy"_s, proxy};
        if (scheme == u"https")
            arguments << u"--cacert"_s << caFile;
        arguments << url;
        const int exitCode = runProgram(arguments);
        if (exitCode != 0) {
            std::fprintf(stderr, "bench_bills: curl ended with %d for %s\n", exitCode, qPrintable(url));
            return std::nullopt;
        }
    }
    const Measured m = since(start);
    if (office.requests(u"retour_edit"_s).size() != names.size()) {
        std::fprintf(stderr, "bench_bills: the stand-in saw %lld curl requests, expected %lld\n",
                     static_cast<long long>(office.requests(u"retour_edit"_s).size()),
                     static_cast<long long>(names.size()));
        return std::nullopt;
    }
    const QString problem = verifySmallDocuments(out.path(), names, docSize);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "bench_bills: curl %s: %s\n", qPrintable(scheme), qPrintable(problem));
        return std::nullopt;
    }
    return m;
}

// The fair floor: one curl process reading every url/output pair from a config file (-K), so that no process start
// is counted per document. The stand-in answers "Connection: close", so every document still takes a fresh
// connection through the proxy with its own TLS handshake, as the program's requests do.
std::optional<Measured> runCurlConfig(StandInBackOffice &office, const QString &sessionId, const QStringList &names,
                                      qint64 docSize, const QString &caFile)
{
    QTemporaryDir out;
    if (!out.isValid())
        return std::nullopt;
    QFile config(out.filePath(u"downloads.curl"_s));
    if (!config.open(QIODevice::WriteOnly))
        return std::nullopt;
    const QString proxy = u"http://127.0.0.1:"_s + QString::number(office.proxyPort());
    QByteArray text = "proxy = \"" + proxy.toUtf8() + "\"\ncacert = \"" + caFile.toUtf8() + "\"\nsilent\n";
    for (const QString &name : names) {
        text += "url = \"https://acme.morvex.de/admin/?sid=" + sessionId.toUtf8()
            + "&do=retour_edit&ods=" + name.toUtf8() + "&print_rechnung=Rechnung+runterladen\"\n";
        text += "output = \"" + out.filePath(name + u".pdf"_s).toUtf8() + "\"\n";
    }
    if (config.write(text) != text.size())
        return std::nullopt;
    config.close();
    office.clearRequests();
    const Sample start = Sample::now();
    const int exitCode = runProgram({u"curl"_s, u"-q"_s, u"-K"_s, config.fileName()});
    const Measured m = since(start);
    if (exitCode != 0) {
        std::fprintf(stderr, "bench_bills: curl -K ended with %d\n", exitCode);
        return std::nullopt;
    }
    if (office.requests(u"retour_edit"_s).size() != names.size()) {
        std::fprintf(stderr, "bench_bills: the stand-in saw %lld requests of curl -K, expected %lld\n",
                     static_cast<long long>(office.requests(u"retour_edit"_s).size()),
                     static_cast<long long>(names.size()));
        return std::nullopt;
    }
    QFile::remove(config.fileName());
    const QString problem = verifySmallDocuments(out.path(), names, docSize);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "bench_bills: curl -K: %s\n", qPrintable(problem));
        return std::nullopt;
    }
    return m;
}

// bench_floor beside this program: curl -K's transfers on libcurl's easy interface, with --durable each document
// synced and renamed into place as the program stores it (see bench_floor.cpp).
QString floorProgram()
{
    return QCoreApplication::applicationDirPath() + u"/bench_floor"_s;
}

// bench_floor fetching `urls` into the matching `targets`; the files are checked by the caller.
std::optional<Measured> runFloor(const StandInBackOffice &office, const QStringList &urls, const QStringList &targets,
                                 const QString &caFile, bool durable, const QString &listFolder)
{
    QFile list(QDir(listFolder).filePath(u"floor.list"_s));
    if (!list.open(QIODevice::WriteOnly))
        return std::nullopt;
    QByteArray text;
    for (qsizetype i = 0; i < urls.size(); ++i)
        text += urls.at(i).toUtf8() + '\t' + QFile::encodeName(targets.at(i)) + '\n';
    if (list.write(text) != text.size())
        return std::nullopt;
    list.close();
    QStringList arguments{floorProgram(), u"--proxy"_s, u"http://127.0.0.1:"_s + QString::number(office.proxyPort()),
                          u"--cacert"_s,  caFile,       u"--list"_s,
                          list.fileName()};
    if (durable)
        arguments << u"--durable"_s;
    const Sample start = Sample::now();
    const int exitCode = runProgram(arguments);
    const Measured m = since(start);
    QFile::remove(list.fileName());
    if (exitCode != 0) {
        std::fprintf(stderr, "bench_bills: bench_floor%s ended with %d\n", durable ? " --durable" : "", exitCode);
        return std::nullopt;
    }
    return m;
}

QString billUrl(const QString &scheme, const QString &sessionId, const QString &name)
{
    return scheme + u"://acme.morvex.de/admin/?sid="_s + sessionId + u"&do=retour_edit&ods="_s + name
        + u"&print_rechnung=Rechnung+runterladen"_s;
}

// The 1,000 bills through bench_floor, into a folder of their own, checked like the program's.
std::optional<Measured> runFloorBills(StandInBackOffice &office, const QString &sessionId, const QStringList &names,
                                      qint64 docSize, const QString &caFile, bool durable)
{
    QTemporaryDir out;
    if (!out.isValid())
        return std::nullopt;
    QStringList urls;
    QStringList targets;
    for (const QString &name : names) {
        urls << billUrl(u"https"_s, sessionId, name);
        targets << out.filePath(name + u".pdf"_s);
    }
    office.clearRequests();
    const std::optional<Measured> m = runFloor(office, urls, targets, caFile, durable, out.path());
    if (!m)
        return std::nullopt;
    const char *mode = durable ? "bench_floor --durable" : "bench_floor";
    if (office.requests(u"retour_edit"_s).size() != names.size()) {
        std::fprintf(stderr, "bench_bills: the stand-in saw %lld requests of %s, expected %lld\n",
                     static_cast<long long>(office.requests(u"retour_edit"_s).size()), mode,
                     static_cast<long long>(names.size()));
        return std::nullopt;
    }
    // Nothing but the documents: no temporary file is left.
    const qsizetype entries = QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size();
    const QString problem = entries != names.size()
        ? u"%1 files in the folder, expected %2"_s.arg(entries).arg(names.size())
        : verifySmallDocuments(out.path(), names, docSize);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "bench_bills: %s: %s\n", mode, qPrintable(problem));
        return std::nullopt;
    }
    return m;
}

int runManualQuery(const Options &options)
{
    const std::unique_ptr<StandInBackOffice> started = startOffice();
    if (!started)
        return 1;
    StandInBackOffice &office = *started;
    std::optional<LoggedInWindow> logged = startLoggedIn(office);
    if (!logged)
        return 1;
    TMORVEX *window = logged->window;

    const QStringList names = documentNames(options.docs);
    const qint64 docSize = options.docSize;
    serveSmallBills(office, names, docSize);

    const Sample start = Sample::now();
    window->button_manuellClick();
    const Measured client = since(start);

    // Figures count only once the work is shown to be done.
    if (requestedNames(office) != names) {
        std::fprintf(stderr, "bench_bills: the window asked for %lld documents, not the %lld of the list in order\n",
                     static_cast<long long>(requestedNames(office).size()), static_cast<long long>(names.size()));
        return 1;
    }
    const QString problem = verifySmallDocuments(logged->fixture->folder() + u'/' + kBillFolder, names, docSize);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "bench_bills: client: %s\n", qPrintable(problem));
        return 1;
    }

    printMachine();
    std::printf("\n== Manual query: %d bills of %lld bytes, printing off, https through the CONNECT proxy ==\n",
                options.docs, static_cast<long long>(docSize));
    printRow("verified", u"%1 files, each %2 bytes, content per bill"_s.arg(names.size()).arg(docSize));
    printRow("requests besides downloads (list, session)", QString::number(office.requests().size() - names.size()));
    printRow("waits through the clock seam", waitsNote(logged->fixture->waits));
    printTransfer("client (button_manuellClick, real request path)", options.docs, client, false);
    std::printf("  %-44s %ld\n", "peak RSS so far [KB]", peakRssKb());

    if (!options.curl)
        return 0;
    QTemporaryDir caDir;
    const QString caFile = caDir.filePath(u"test-ca.pem"_s);
    {
        QFile pem(caFile);
        if (!caDir.isValid() || !pem.open(QIODevice::WriteOnly) || pem.write(office.caCertificate().toPem()) <= 0) {
            std::fprintf(stderr, "bench_bills: cannot write the test CA to %s\n", qPrintable(caFile));
            return 1;
        }
    }
    if (runProgram({u"curl"_s, u"-q"_s, u"--version"_s}) == -1) {
        std::fprintf(stderr, "bench_bills: curl cannot be started (is it installed?)\n");
        return 1;
    }
    const std::optional<Measured> floor = runCurlConfig(office, window->session_id, names, docSize, caFile);
    if (!floor)
        return 1;
    printTransfer("curl -K, one process, a connection per document (verified files)", options.docs, *floor, true);
    const std::optional<Measured> easy = runFloorBills(office, window->session_id, names, docSize, caFile, false);
    if (!easy)
        return 1;
    printTransfer("bench_floor, curl -K's transfers on libcurl's easy interface (verified files)", options.docs, *easy,
                  true);
    const std::optional<Measured> durable = runFloorBills(office, window->session_id, names, docSize, caFile, true);
    if (!durable)
        return 1;
    printTransfer("bench_floor --durable, each file synced and renamed into place (verified files)", options.docs,
                  *durable, true);
    const std::optional<Measured> https = runCurl(office, u"https"_s, window->session_id, names, docSize, caFile);
    if (!https)
        return 1;
    printTransfer("curl, https through the proxy (verified files)", options.docs, *https, true);

    std::optional<Measured> http;
    if (options.curlHttp) {
        http = runCurl(office, u"http"_s, window->session_id, names, docSize, caFile);
        if (!http)
            return 1;
        printTransfer("curl, plain http through the proxy (verified files)", options.docs, *http, true);
    }

    std::printf("\n== Summary ==\n");
    std::printf("  %-34s %10s %10s %14s\n", "", "wall [s]", "docs/s", "CPU/doc [ms]");
    const auto summary = [&](const char *label, const Measured &m, double cpu) {
        std::printf("  %-34s %10.3f %10.1f %14.3f\n", label, m.wallSeconds, options.docs / m.wallSeconds,
                    cpu * 1000 / options.docs);
    };
    summary("client https (whole process)", client, client.selfCpu);
    summary("client https (without stand-in)", client, client.selfCpu - client.standInCpu);
    summary("curl -K https (one process)", *floor, floor->childrenCpu);
    summary("bench_floor https", *easy, easy->childrenCpu);
    summary("bench_floor --durable https", *durable, durable->childrenCpu);
    summary("curl https (curl processes)", *https, https->childrenCpu);
    if (http)
        summary("curl http (curl processes)", *http, http->childrenCpu);
    std::printf("  %-34s %10.2f\n", "ratio client_wall / curl_K_wall", client.wallSeconds / floor->wallSeconds);
    std::printf("  %-34s %10.2f\n", "ratio client_wall / durable_wall", client.wallSeconds / durable->wallSeconds);
    std::printf("  %-34s %10.2f\n", "ratio client_wall / curl_https_wall", client.wallSeconds / https->wallSeconds);
    // For bench/run.sh's table: the client's wall time and CPU without the stand-in, and the floor's.
    std::printf("RESULT bills client_s=%.3f client_cpu_ms=%.3f floor_s=%.3f floor_cpu_ms=%.3f per_process_s=%.3f "
                "easy_s=%.3f durable_s=%.3f durable_cpu_ms=%.3f\n",
                client.wallSeconds, (client.selfCpu - client.standInCpu) * 1000 / options.docs, floor->wallSeconds,
                floor->childrenCpu * 1000 / options.docs, https->wallSeconds, easy->wallSeconds, durable->wallSeconds,
                durable->childrenCpu * 1000 / options.docs);
    return 0;
}

int runBigDocument(const Options &options)
{
    const std::unique_ptr<StandInBackOffice> started = startOffice();
    if (!started)
        return 1;
    StandInBackOffice &office = *started;
    std::optional<LoggedInWindow> logged = startLoggedIn(office);
    if (!logged)
        return 1;

    const qint64 size = options.bigMiB * kMiB;
    office.setHandler(u"retour_edit"_s, [size](const RecordedRequest &) {
        ScriptedResponse response;
        response.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/pdf")}};
        response.generatedSize = size;
        return response;
    });

    const QString name = u"900001"_s;
    const long peakBefore = peakRssKb();
    const long rssBefore = currentRssKb();
    const Sample start = Sample::now();
    logged->window->download_bill(name);
    const Measured m = since(start);
    // Taken before the check below, which reads the file back.
    const long peakAfter = peakRssKb();
    const long rssAfter = currentRssKb();

    if (requestedNames(office) != QStringList{name}) {
        std::fprintf(stderr, "bench_bills: expected one download of %s\n", qPrintable(name));
        return 1;
    }
    qint64 blocks = 0;
    const QString path = logged->fixture->folder() + u'/' + kBillFolder + u'/' + name + u".pdf"_s;
    const QString problem = verifyGenerated(path, size, &blocks);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "bench_bills: %s\n", qPrintable(problem));
        return 1;
    }

    printMachine();
    std::printf("\n== One bill of %d MiB through download_bill, https through the CONNECT proxy ==\n", options.bigMiB);
    printRow("verified", u"%1 bytes stored, %2 MiB blocks equal to the generator"_s.arg(size).arg(blocks));
    printRow("wall time [s]", fixed(m.wallSeconds, 3));
    printRow("throughput [MiB/s]", fixed(static_cast<double>(options.bigMiB) / m.wallSeconds, 1));
    printRow("process CPU (user+sys) [s]", fixed(m.selfCpu, 3));
    if (m.standInCpu >= 0)
        printRow("  of it the stand-in thread [s]", fixed(m.standInCpu, 3));
    printRow("ru_maxrss before the download [KB]", QString::number(peakBefore));
    printRow("ru_maxrss after the download [KB]", QString::number(peakAfter));
    printRow("peak growth during the download [KB]", QString::number(peakAfter - peakBefore));
    printRow("VmRSS before / after [KB]", QString::number(rssBefore) + u" / "_s + QString::number(rssAfter));
    std::printf("RESULT big_mib=%d maxrss_kb=%ld growth_kb=%ld wall_s=%.3f\n", options.bigMiB, peakAfter,
                peakAfter - peakBefore, m.wallSeconds);
    if (!options.curl)
        return 0;

    // The floors, through the same proxy and with the same CA: first the transfer synced and renamed into place as
    // the program stores it (the durable floor), so that its sync follows the same steps as the program's did, then
    // curl storing the same answer into a file.
    QTemporaryDir curlDir;
    const QString caFile = curlDir.filePath(u"test-ca.pem"_s);
    const QString curlTarget = curlDir.filePath(u"big.pdf"_s);
    {
        QFile pem(caFile);
        if (!curlDir.isValid() || !pem.open(QIODevice::WriteOnly) || pem.write(office.caCertificate().toPem()) <= 0)
            return 1;
    }
    const QString url = u"https://acme.morvex.de/admin/?sid="_s + logged->window->session_id + u"&do=retour_edit&ods="_s
        + name + u"&print_rechnung=Rechnung+runterladen"_s;
    const std::optional<Measured> durable = runFloor(office, {url}, {curlTarget}, caFile, true, curlDir.path());
    if (!durable)
        return 1;
    const QString durableProblem = verifyGenerated(curlTarget, size, &blocks);
    if (!durableProblem.isEmpty() || QDir(curlDir.path()).entryList(QDir::Files | QDir::Hidden).size() != 2) {
        std::fprintf(stderr, "bench_bills: bench_floor --durable: %s\n",
                     durableProblem.isEmpty() ? "a temporary file was left" : qPrintable(durableProblem));
        return 1;
    }
    printRow("bench_floor --durable, synced and renamed [MiB/s]",
             fixed(static_cast<double>(options.bigMiB) / durable->wallSeconds, 1));
    printRow("ratio program / durable floor throughput", fixed(durable->wallSeconds / m.wallSeconds, 2));
    QFile::remove(curlTarget);

    const Sample curlStart = Sample::now();
    const int exitCode = runProgram({u"curl"_s, u"-q"_s, u"-s"_s, u"--proxy"_s,
                                     u"http://127.0.0.1:"_s + QString::number(office.proxyPort()), u"--cacert"_s,
                                     caFile, u"-o"_s, curlTarget, url});
    const Measured floor = since(curlStart);
    if (exitCode != 0) {
        std::fprintf(stderr, "bench_bills: curl ended with %d for the big bill\n", exitCode);
        return 1;
    }
    const QString curlProblem = verifyGenerated(curlTarget, size, &blocks);
    if (!curlProblem.isEmpty()) {
        std::fprintf(stderr, "bench_bills: curl: %s\n", qPrintable(curlProblem));
        return 1;
    }
    printRow("curl to a file, same proxy and CA [MiB/s]",
             fixed(static_cast<double>(options.bigMiB) / floor.wallSeconds, 1));
    printRow("ratio program / curl throughput", fixed(floor.wallSeconds / m.wallSeconds, 2));
    std::printf("FLOOR big_mib=%d curl_wall_s=%.3f durable_wall_s=%.3f\n", options.bigMiB, floor.wallSeconds,
                durable->wallSeconds);
    return 0;
}

// The gaps between the ticks of a 10 ms timer on the window's thread: how long its event loop went unserved.
class GapRecorder
{
public:
    explicit GapRecorder(int intervalMs = 10)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_gapsMs.push_back(static_cast<double>(now - m_last) / 1e6);
            m_last = now;
        });
    }
    void start()
    {
        m_gapsMs.clear();
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    std::vector<double> sorted() const
    {
        std::vector<double> gaps = m_gapsMs;
        std::sort(gaps.begin(), gaps.end());
        return gaps;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::vector<double> m_gapsMs;
};

double quantile(const std::vector<double> &sorted, double q)
{
    if (sorted.empty())
        return 0;
    const auto index = static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted.at(std::min(index, sorted.size() - 1));
}

// Bills printed through a private spooler while a timer on the window's thread measures how long its event loop
// goes unserved; then the same timer with nothing to do. Every job must arrive whole, once, in the list's order.
int runPrintStall(const Options &options)
{
    testsupport::TestSpooler spooler({u"Dokumente"_s});
    if (!spooler.isReady()) {
        std::fprintf(stderr, "bench_bills: spooler: %s\n", qPrintable(spooler.errorString()));
        return 1;
    }
    const std::unique_ptr<StandInBackOffice> started = startOffice();
    if (!started)
        return 1;
    StandInBackOffice &office = *started;
    WindowFixture fixture;
    fixture.writeAccessIni("[Drucker]\r\nRechnungenRunterladen=1\r\nRechnungenDrucken=1\r\n"
                           "Rechnungsdrucker=Dokumente\r\nAdobeDruckenRechnung=1\r\n");
    TMORVEX *window = fixture.start();
    if (!fixture.started() || window->session_id.isEmpty()
        || fixture.control<QComboBox>("combobox_rechnungsdrucker")->currentText() != u"Dokumente") {
        std::fprintf(stderr, "bench_bills: the window did not start logged in with the bill printer set\n");
        return 1;
    }
    const QStringList names = documentNames(options.docs);
    const qint64 docSize = options.docSize;
    serveSmallBills(office, names, docSize);

    GapRecorder gaps;
    QElapsedTimer wall;
    wall.start();
    gaps.start();
    window->button_manuellClick();
    gaps.stop();
    const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const std::vector<double> busy = gaps.sorted();

    testsupport::CapturePrinter *printer = spooler.printer(u"Dokumente"_s);
    if (!printer->waitForJobs(static_cast<int>(names.size()), 120000)) {
        std::fprintf(stderr, "bench_bills: %lld jobs reached the printer, expected %lld\n",
                     static_cast<long long>(printer->jobs().size()), static_cast<long long>(names.size()));
        return 1;
    }
    // The floor: the same timer while the window has nothing to do.
    gaps.start();
    QTest::qWait(3000);
    gaps.stop();
    const std::vector<double> idle = gaps.sorted();

    const QList<QByteArray> jobs = printer->takeJobs();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i >= jobs.size() || jobs.at(i) != smallDocument(names.at(i), docSize)) {
            std::fprintf(stderr, "bench_bills: job %lld is not bill %s byte for byte (or out of order)\n",
                         static_cast<long long>(i), qPrintable(names.at(i)));
            return 1;
        }
    }
    if (jobs.size() != names.size()) {
        std::fprintf(stderr, "bench_bills: %lld jobs, expected %lld\n", static_cast<long long>(jobs.size()),
                     static_cast<long long>(names.size()));
        return 1;
    }
    const QString problem = verifySmallDocuments(fixture.folder() + u'/' + kBillFolder, names, docSize);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "bench_bills: %s\n", qPrintable(problem));
        return 1;
    }

    printMachine();
    std::printf("\n== Manual query: %d bills of %lld bytes printed through a private CUPS spooler ==\n", options.docs,
                static_cast<long long>(docSize));
    printRow("verified",
             u"%1 files stored, %2 jobs, each its bill byte for byte, in order"_s.arg(names.size()).arg(jobs.size()));
    printRow("wall time [s]", fixed(wallSeconds, 3));
    std::printf("  %-44s %10s %10s %10s %10s\n", "gaps of a 10 ms timer [ms]", "median", "p99", "max", "ticks");
    const auto row = [](const char *label, const std::vector<double> &sorted) {
        std::printf("  %-44s %10.1f %10.1f %10.1f %10zu\n", label, quantile(sorted, 0.5), quantile(sorted, 0.99),
                    sorted.empty() ? 0.0 : sorted.back(), sorted.size());
    };
    row("while printing", busy);
    row("idle (the floor)", idle);
    std::printf("RESULT print docs=%d median_ms=%.1f p99_ms=%.1f max_ms=%.1f idle_p99_ms=%.1f idle_max_ms=%.1f "
                "wall_s=%.3f\n",
                options.docs, quantile(busy, 0.5), quantile(busy, 0.99), busy.empty() ? 0.0 : busy.back(),
                quantile(idle, 0.99), idle.empty() ? 0.0 : idle.back(), wallSeconds);
    return 0;
}

// Pushes of a label document ("get_http") over the tunnel while the label folder holds options.pushFiles numbered
// documents from before the start: how long the window's loop goes unserved from a push's arrival until its download
// waits in a loop of its own, as the longest gap of a 1 ms timer on the window's thread. The stand-in holds each answer
// back, so the span measured ends before the document arrives and is printed; the next push is sent once the document
// is stored. The floor: the same timer idle.
int runPush(const Options &options)
{
    const std::unique_ptr<StandInBackOffice> started = startOffice();
    if (!started)
        return 1;
    StandInBackOffice &office = *started;
    WindowFixture fixture;
    fixture.keepTunnelTimer = true;
    fixture.writeAccessIni("[Drucker]\r\nEtikettenRunterladen=1\r\n");
    // The labels of earlier days, there when the program starts.
    const QString labels = fixture.folder() + u"/Etiketten"_s;
    if (!QDir().mkpath(labels))
        return 1;
    for (int n = 0; n < options.pushFiles; ++n) {
        QFile file(labels + u"/ettik"_s + QString::number(n) + u".pdf"_s);
        if (!file.open(QIODevice::WriteOnly) || file.write("%PDF-1.4\n% earlier label\n%%EOF\n") <= 0) {
            std::fprintf(stderr, "bench_bills: cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    TMORVEX *window = fixture.start();
    if (!fixture.started() || window->session_id.isEmpty() || !office.waitForOpenTunnelConnections(1, 10000)) {
        std::fprintf(stderr, "bench_bills: the window did not start logged in with its tunnel up\n");
        return 1;
    }
    // Its ticks would stall the loop on their own.
    window->tunnel()->webtimer->setEnabled(false);
    const QByteArray label = smallDocument(u"77"_s, 2048);
    const QString route = u"/docs/label.pdf"_s;
    office.setHandler(route, [label](const RecordedRequest &) {
        ScriptedResponse response;
        response.body = label;
        response.delayMs = 100;
        return response;
    });

    // A plain event loop: QTest::qWait sleeps between its rounds, which would count as gaps.
    const auto waitUntil = [](const std::function<bool()> &done, int timeoutMs) {
        QEventLoop loop;
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done() || waited.elapsed() > timeoutMs)
                loop.quit();
        });
        poll.start(1);
        if (!done())
            loop.exec();
        return done();
    };
    // The first document comes a moment after the connection, as when an order is packed.
    waitUntil([] { return false; }, 500);
    GapRecorder gaps(1);
    std::vector<double> stalls;
    for (int push = 0; push < options.pushes; ++push) {
        const qsizetype asked = office.requests(route).size();
        gaps.start();
        office.sendTunnelMessage(u"get_http https://acme.morvex.de"_s + route);
        const bool reached = waitUntil([&] { return office.requests(route).size() > asked; }, 10000);
        gaps.stop();
        const std::vector<double> pushGaps = gaps.sorted();
        // Today's rule: the lowest free number, here the one after the files already there.
        const QString expected = labels + u"/ettik"_s + QString::number(options.pushFiles + push) + u".pdf"_s;
        const auto stored = [&] {
            QFile file(expected);
            return window->tunnel()->pdf.isEmpty() && file.open(QIODevice::ReadOnly) && file.readAll() == label;
        };
        if (!reached || pushGaps.empty() || !waitUntil(stored, 10000)) {
            std::fprintf(stderr, "bench_bills: push %d was not stored as %s\n", push + 1, qPrintable(expected));
            return 1;
        }
        stalls.push_back(pushGaps.back());
    }
    const qsizetype present = QDir(labels).entryList(QDir::Files).size();
    if (present != options.pushFiles + options.pushes) {
        std::fprintf(stderr, "bench_bills: %lld files in %s, expected %d\n", static_cast<long long>(present),
                     qPrintable(labels), options.pushFiles + options.pushes);
        return 1;
    }
    gaps.start();
    waitUntil([] { return false; }, 2000);
    gaps.stop();
    const std::vector<double> idle = gaps.sorted();
    std::sort(stalls.begin(), stalls.end());

    printMachine();
    std::printf("\n== %d pushes of a label document with %d files in the label folder ==\n", options.pushes,
                options.pushFiles);
    printRow("verified", u"each stored under the next free number, %1 files at the end"_s.arg(present));
    std::printf("  %-44s %10s %10s %10s\n", "longest gap of a 1 ms timer [ms]", "median", "max", "count");
    std::printf("  %-44s %10.2f %10.2f %10zu\n", "per push, arrival to its download waiting", quantile(stalls, 0.5),
                stalls.back(), stalls.size());
    std::printf("  %-44s %10.2f %10.2f %10zu\n", "gaps while idle (the floor)", quantile(idle, 0.5),
                idle.empty() ? 0.0 : idle.back(), idle.size());
    std::printf("RESULT push files=%d pushes=%d median_ms=%.2f max_ms=%.2f idle_max_ms=%.2f\n", options.pushFiles,
                options.pushes, quantile(stalls, 0.5), stalls.back(), idle.empty() ? 0.0 : idle.back());
    return 0;
}

// The window as it spends most of the day: logged in, the tunnel up, the automatic run waiting for its next cycle,
// every timer at its production interval (the tunnel's tick, the label queue, the alert window, the run's timer). The
// process's CPU without the stand-in's thread, and its resident memory.
int runIdle(const Options &options)
{
    const std::unique_ptr<StandInBackOffice> started = startOffice();
    if (!started)
        return 1;
    StandInBackOffice &office = *started;
    WindowFixture fixture;
    fixture.keepTunnelTimer = true;
    // Production waits and timer intervals, from the start-up on.
    Clock::setWaitDivisor(1);
    // The automatic run at its default interval (15 minutes): its first cycle runs at the start.
    fixture.writeAccessIni("[Drucker]\r\nRechnungenRunterladen=1\r\nEtikettenRunterladen=1\r\n");
    // Nothing is ready.
    office.setHandler(u"ods_send"_s, [](const RecordedRequest &) { return ScriptedResponse{}; });
    TMORVEX *window = fixture.start();
    if (!fixture.started() || window->session_id.isEmpty() || !office.waitForOpenTunnelConnections(1, 30000)) {
        std::fprintf(stderr, "bench_bills: the window did not start logged in with its tunnel up (session %s, %d)\n",
                     qPrintable(window->session_id), office.openTunnelConnections());
        return 1;
    }
    fixture.control<QPushButton>("button_automatik")->click();
    if (!window->mytimer->isEnabled()) {
        std::fprintf(stderr, "bench_bills: the automatic run did not start\n");
        return 1;
    }
    // Plain event loops: QTest::qWait would wake the process every few milliseconds itself.
    const auto idleFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // The first cycle and the start-up's leftovers settle.
    idleFor(5000);
    const Sample start = Sample::now();
    idleFor(options.idleSeconds * 1000);
    const Measured m = since(start);
    const long rss = currentRssKb();
    if (!window->mytimer->isEnabled() || office.openTunnelConnections() != 1) {
        std::fprintf(stderr, "bench_bills: the automatic run or the tunnel ended during the idle time\n");
        return 1;
    }
    const double percent = (m.selfCpu - qMax(0.0, m.standInCpu)) * 100 / m.wallSeconds;
    printMachine();
    std::printf("\n== Idle for %d s: logged in, tunnel up, automatic run waiting (default interval) ==\n",
                options.idleSeconds);
    printRow("CPU of the window's process (stand-in thread left out) [%]", fixed(percent, 3));
    printRow("  of it the stand-in thread [s]", fixed(m.standInCpu, 3));
    printRow("VmRSS at the end [KB]", QString::number(rss));
    printRow("list requests since the start", QString::number(office.requests(u"ods_send"_s).size()));
    std::printf("RESULT idle seconds=%d cpu_percent=%.3f rss_kb=%ld\n", options.idleSeconds, percent, rss);
    return 0;
}

std::optional<Options> parseOptions(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const auto number = [&](qint64 minimum) -> std::optional<qint64> {
            bool ok = false;
            const qint64 value = i + 1 < arguments.size() ? arguments.at(++i).toLongLong(&ok) : 0;
            if (!ok || value < minimum)
                return std::nullopt;
            return value;
        };
        std::optional<qint64> value;
        if (argument == u"--docs" && (value = number(1)))
            options.docs = static_cast<int>(*value);
        else if (argument == u"--doc-size" && (value = number(64)))
            options.docSize = *value;
        else if (argument == u"--big" && (value = number(1)))
            options.bigMiB = static_cast<int>(*value);
        else if (argument == u"--no-curl")
            options.curl = false;
        else if (argument == u"--no-http")
            options.curlHttp = false;
        else if (argument == u"--print")
            options.print = true;
        else if (argument == u"--idle" && (value = number(1)))
            options.idleSeconds = static_cast<int>(*value);
        else if (argument == u"--push" && (value = number(0)))
            options.pushFiles = static_cast<int>(*value);
        else if (argument == u"--pushes" && (value = number(1)))
            options.pushes = static_cast<int>(*value);
        else
            return std::nullopt;
    }
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    // The window needs no display; the runner sets this too.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::optional<Options> options = parseOptions(QApplication::arguments());
    if (!options) {
        std::fprintf(stderr,
                     "usage: bench_bills [--docs N] [--doc-size BYTES] [--no-curl] [--no-http]\n"
                     "       bench_bills --big MIB\n"
                     "       bench_bills --print [--docs N]\n"
                     "       bench_bills --idle SECONDS\n"
                     "       bench_bills --push FILES [--pushes N]\n");
        return 2;
    }
    const int result = options->bigMiB > 0 ? runBigDocument(*options)
        : options->print                   ? runPrintStall(*options)
        : options->idleSeconds > 0         ? runIdle(*options)
        : options->pushFiles >= 0          ? runPush(*options)
                                           : runManualQuery(*options);
    std::fflush(stdout);
    return result;
}
