#include "support/cups_test_server.h"

#include "support/wait_for.h"

#include "platform/cups_library.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <utility>

#include <csignal>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace testsupport {

namespace {

const QString cupsdPath = u"/usr/sbin/cupsd"_s;

// libcups as the program loads it. A stand-in spooler without it can do nothing: it says why and ends the process
// (start() fails with the reason before any call).
const CupsLibrary &cups()
{
    QString unavailable;
    const CupsLibrary *library = platform::cupsLibrary(&unavailable);
    if (!library)
        qFatal("libcups: %s", qPrintable(unavailable));
    return *library;
}

// A Unix socket address holds at most 107 bytes of path.
constexpr int maxSocketPathLength = 100;

// The variables through which libcups finds its server, its client configuration and a default printer.
const char *const isolatedVariables[] = {"CUPS_SERVER", "CUPS_SERVERROOT", "LPDEST", "PRINTER"};

http_t *connectTo(const QString &socketPath)
{
    return cups().httpConnect2(QFile::encodeName(socketPath).constData(), cups().ippPort(), nullptr, AF_UNSPEC,
                               HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
}

QByteArray printerUri(const QString &name)
{
    char uri[HTTP_MAX_URI];
    cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0, "/printers/%s",
                            name.toUtf8().constData());
    return {uri};
}

// Sends one administrative request (and frees it). Returns the error text, empty on success.
QString sendAdminRequest(const QString &socketPath, ipp_t *request)
{
    http_t *http = connectTo(socketPath);
    if (!http) {
        cups().ippDelete(request);
        return u"cannot connect to the private cupsd at %1"_s.arg(socketPath);
    }
    cups().ippDelete(cups().cupsDoRequest(http, request, "/admin/"));
    const ipp_status_t status = cups().cupsLastError();
    const QString message = QString::fromUtf8(cups().cupsLastErrorString());
    cups().httpClose(http);
    if (status >= IPP_STATUS_REDIRECTION_OTHER_SITE)
        return u"%1 (%2)"_s.arg(message, QString::fromUtf8(cups().ippErrorString(status)));
    return {};
}

QString fileTail(const QString &path, int lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> all = file.readAll().split('\n');
    const qsizetype first = std::max<qsizetype>(0, all.size() - lines);
    QStringList tail;
    for (qsizetype i = first; i < all.size(); ++i)
        tail.append(QString::fromUtf8(all.at(i)));
    return tail.join(u'\n').trimmed();
}

// cupsd drops its privileges to this user and group when started as root; as anyone else it stays who it is and
// must be told so, or it would try to hand its files to "lp".
QPair<QString, QString> cupsdUserAndGroup()
{
    if (geteuid() == 0)
        return {u"lp"_s, u"lp"_s};
    const passwd *user = getpwuid(geteuid());
    const group *grp = getgrgid(getegid());
    return {user ? QString::fromLocal8Bit(user->pw_name) : QString::number(geteuid()),
            grp ? QString::fromLocal8Bit(grp->gr_name) : QString::number(getegid())};
}

} // namespace

CupsTestServer::CupsTestServer()
{
    m_running = start();
    if (m_running)
        pointLibcupsHere();
}

CupsTestServer::~CupsTestServer()
{
    if (m_running)
        restoreEnvironment();
    if (m_cupsd && m_cupsd->state() != QProcess::NotRunning) {
        m_cupsd->terminate();
        if (!m_cupsd->waitForFinished(10000)) {
            m_cupsd->kill();
            m_cupsd->waitForFinished(5000);
        }
    }
}

bool CupsTestServer::isRunning() const
{
    return m_running;
}

QString CupsTestServer::errorString() const
{
    return m_error;
}

QString CupsTestServer::socketPath() const
{
    return m_socketPath;
}

bool CupsTestServer::start()
{
    if (!QFileInfo(cupsdPath).isExecutable()) {
        m_error = u"%1 is missing: the tests need the Debian package \"cups\""_s.arg(cupsdPath);
        return false;
    }
    QString unavailable;
    if (!platform::cupsLibrary(&unavailable)) {
        m_error = u"libcups cannot be loaded: "_s + unavailable;
        return false;
    }

    QString base = QDir::tempPath();
    if (base.size() + 40 > maxSocketPathLength)
        base = u"/tmp"_s;
    m_dir = std::make_unique<QTemporaryDir>(base + u"/morvex-cups-XXXXXX"_s);
    if (!m_dir->isValid()) {
        m_error = u"cannot create a folder for cupsd: %1"_s.arg(m_dir->errorString());
        return false;
    }
    m_root = m_dir->path();
    m_socketPath = m_root + u"/cups.sock"_s;
    // When cupsd runs as root, its backends run as "lp" and must be able to reach the spool folder inside.
    QFile::setPermissions(m_root,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                              | QFile::ReadOther | QFile::ExeOther);
    if (!writeConfiguration())
        return false;

    m_cupsd = std::make_unique<QProcess>();
    m_cupsd->setProgram(cupsdPath);
    m_cupsd->setArguments({u"-f"_s, u"-c"_s, m_root + u"/cupsd.conf"_s, u"-s"_s, m_root + u"/cups-files.conf"_s});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : isolatedVariables)
        environment.remove(QString::fromLatin1(name));
    m_cupsd->setProcessEnvironment(environment);
    m_cupsd->setProcessChannelMode(QProcess::MergedChannels);
    m_cupsd->setStandardOutputFile(m_root + u"/log/cupsd_output"_s);
    // cupsd ends with the process that started it, also when that one is killed: no private spooler outlives its
    // owner. The signal comes when the starting thread ends, so start it from a thread that lives as long.
    const pid_t owner = getpid();
    m_cupsd->setChildProcessModifier([owner] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != owner)
            _exit(1);
    });
    m_cupsd->start();
    if (!m_cupsd->waitForStarted(10000)) {
        m_error = startFailure(u"cannot run %1: %2"_s.arg(cupsdPath, m_cupsd->errorString()));
        return false;
    }
    return waitUntilAccepting(10000);
}

bool CupsTestServer::writeConfiguration()
{
    for (const char *folder : {"spool", "spool/tmp", "cache", "state", "log"}) {
        if (!QDir(m_root).mkpath(QString::fromLatin1(folder))) {
            m_error = u"cannot create %1/%2"_s.arg(m_root, QString::fromLatin1(folder));
            return false;
        }
    }

    const auto [cupsdUser, cupsdGroup] = cupsdUserAndGroup();
    const QString &r = m_root;
    // Everything that cupsd would otherwise read or write under /etc, /var or /run points into the folder, the
    // printcap file included.
    const QString files = u"ServerRoot %1\n"
                          "RequestRoot %1/spool\n"
                          "TempDir %1/spool/tmp\n"
                          "CacheDir %1/cache\n"
                          "StateDir %1/state\n"
                          "AccessLog %1/log/access_log\n"
                          "ErrorLog %1/log/error_log\n"
                          "PageLog %1/log/page_log\n"
                          "Printcap %1/printcap\n"
                          "User %2\n"
                          "Group %3\n"
                          "SystemGroup %4\n"_s.arg(r, cupsdUser, cupsdGroup, geteuid() == 0 ? u"root"_s : cupsdGroup);
    // Only the socket in the folder, nothing announced or shared. The folder is private to the test, so every
    // operation is open to every local client: no authentication stands between a test and its spooler, and job
    // names stay readable by whoever asks.
    const QString server = u"Listen %1\n"
                           "Browsing No\n"
                           "BrowseLocalProtocols none\n"
                           "DefaultShared No\n"
                           "WebInterface No\n"
                           "LogLevel info\n"
                           "DirtyCleanInterval 0\n"
                           "ErrorPolicy abort-job\n"
                           "PreserveJobFiles No\n"
                           "PreserveJobHistory Yes\n"
                           "<Location />\n"
                           "  Order allow,deny\n"
                           "  Allow all\n"
                           "</Location>\n"
                           "<Policy default>\n"
                           "  JobPrivateAccess all\n"
                           "  JobPrivateValues none\n"
                           "  SubscriptionPrivateAccess all\n"
                           "  SubscriptionPrivateValues none\n"
                           "  <Limit All>\n"
                           "    Order deny,allow\n"
                           "  </Limit>\n"
                           "</Policy>\n"_s.arg(m_socketPath);

    const QList<QPair<QString, QString>> configuration = {{u"cups-files.conf"_s, files}, {u"cupsd.conf"_s, server}};
    for (const auto &[name, text] : configuration) {
        QFile file(m_root + u'/' + name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) {
            m_error = u"cannot write %1: %2"_s.arg(file.fileName(), file.errorString());
            return false;
        }
    }
    return true;
}

bool CupsTestServer::waitUntilAccepting(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // The socket appears only after the configuration has been read, so a connection means cupsd is ready.
        QLocalSocket probe;
        probe.connectToServer(m_socketPath);
        if (probe.waitForConnected(200))
            return true;
        // Also the pause between attempts; returns at once if cupsd has ended.
        if (m_cupsd->waitForFinished(50) || m_cupsd->state() == QProcess::NotRunning) {
            m_error = startFailure(u"cupsd ended with exit code %1"_s.arg(m_cupsd->exitCode()));
            return false;
        }
    }
    m_error = startFailure(u"cupsd did not accept connections on %1 within %2 ms"_s.arg(m_socketPath).arg(timeoutMs));
    return false;
}

QString CupsTestServer::startFailure(const QString &reason) const
{
    QString message = u"private cupsd failed to start: "_s + reason;
    const QString output = fileTail(m_root + u"/log/cupsd_output"_s, 40);
    if (!output.isEmpty())
        message += u"\n--- cupsd output ---\n"_s + output;
    const QString log = logTail();
    if (!log.isEmpty())
        message += u"\n--- cupsd error_log ---\n"_s + log;
    return message;
}

void CupsTestServer::pointLibcupsHere()
{
    for (const char *name : isolatedVariables) {
        SavedVariable saved{QByteArray(name), std::nullopt};
        if (qEnvironmentVariableIsSet(name))
            saved.value = qgetenv(name);
        m_savedEnvironment.append(saved);
        qunsetenv(name);
    }
    const QByteArray socket = QFile::encodeName(m_socketPath);
    // Threads started from now on read the variable; this thread may have cached a server already.
    qputenv("CUPS_SERVER", socket);
    // client.conf and lpoptions of the machine stay out: the folder has neither.
    qputenv("CUPS_SERVERROOT", QFile::encodeName(m_root));
    cups().cupsSetServer(socket.constData());
}

void CupsTestServer::restoreEnvironment()
{
    for (const SavedVariable &saved : std::as_const(m_savedEnvironment)) {
        if (saved.value)
            qputenv(saved.name.constData(), *saved.value);
        else
            qunsetenv(saved.name.constData());
    }
    m_savedEnvironment.clear();
    // Forgets the server and closes the cached connection to it.
    cups().cupsSetServer(nullptr);
}

bool CupsTestServer::addPrinter(const QString &name, quint16 capturePort)
{
    ipp_t *request = cups().ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).constData());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups().cupsUser());
    const QByteArray device = "socket://127.0.0.1:" + QByteArray::number(capturePort);
    cups().ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device.constData());
    cups().ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, name.toUtf8().constData());
    // No PPD and no model: the queue stays raw, so documents pass to the device untouched.
    cups().ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    cups().ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    cups().ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-shared", 0);
    const QString error = sendAdminRequest(m_socketPath, request);
    if (!error.isEmpty()) {
        m_error = u"adding printer %1 failed: %2"_s.arg(name, error);
        return false;
    }
    return true;
}

bool CupsTestServer::setDefaultPrinter(const QString &name)
{
    ipp_t *request = cups().ippNewRequest(IPP_OP_CUPS_SET_DEFAULT);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).constData());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups().cupsUser());
    const QString error = sendAdminRequest(m_socketPath, request);
    if (!error.isEmpty()) {
        m_error = u"making %1 the default printer failed: %2"_s.arg(name, error);
        return false;
    }
    return true;
}

bool CupsTestServer::stopQueue(const QString &name, const QString &reason)
{
    ipp_t *request = cups().ippNewRequest(IPP_OP_PAUSE_PRINTER);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).constData());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups().cupsUser());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_TEXT, "printer-state-message", nullptr,
                        reason.toUtf8().constData());
    const QString error = sendAdminRequest(m_socketPath, request);
    if (!error.isEmpty())
        m_error = u"stopping %1 failed: %2"_s.arg(name, error);
    return error.isEmpty();
}

bool CupsTestServer::startQueue(const QString &name)
{
    ipp_t *request = cups().ippNewRequest(IPP_OP_RESUME_PRINTER);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).constData());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups().cupsUser());
    const QString error = sendAdminRequest(m_socketPath, request);
    if (!error.isEmpty())
        m_error = u"starting %1 failed: %2"_s.arg(name, error);
    return error.isEmpty();
}

bool CupsTestServer::setAcceptingJobs(const QString &name, bool accepting)
{
    ipp_t *request = cups().ippNewRequest(accepting ? IPP_OP_CUPS_ACCEPT_JOBS : IPP_OP_CUPS_REJECT_JOBS);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).constData());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups().cupsUser());
    const QString error = sendAdminRequest(m_socketPath, request);
    if (!error.isEmpty())
        m_error = u"accepting jobs on %1 failed: %2"_s.arg(name, error);
    return error.isEmpty();
}

bool CupsTestServer::cancelJob(int jobId)
{
    ipp_t *request = cups().ippNewRequest(IPP_OP_CANCEL_JOB);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(jobId);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups().cupsUser());
    const QString error = sendAdminRequest(m_socketPath, request);
    if (!error.isEmpty())
        m_error = u"cancelling job %1 failed: %2"_s.arg(jobId).arg(error);
    return error.isEmpty();
}

bool CupsTestServer::holdJob(int jobId)
{
    ipp_t *request = cups().ippNewRequest(IPP_OP_HOLD_JOB);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(jobId);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups().cupsUser());
    const QString error = sendAdminRequest(m_socketPath, request);
    if (!error.isEmpty())
        m_error = u"holding job %1 failed: %2"_s.arg(jobId).arg(error);
    return error.isEmpty();
}

bool CupsTestServer::freeze()
{
    return m_cupsd && m_cupsd->processId() > 0 && ::kill(pid_t(m_cupsd->processId()), SIGSTOP) == 0;
}

bool CupsTestServer::thaw()
{
    return m_cupsd && m_cupsd->processId() > 0 && ::kill(pid_t(m_cupsd->processId()), SIGCONT) == 0;
}

bool CupsTestServer::setMediaDefault(const QString &name, const QString &media)
{
    ipp_t *request = cups().ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).constData());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups().cupsUser());
    cups().ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", nullptr,
                        media.toUtf8().constData());
    const QString error = sendAdminRequest(m_socketPath, request);
    if (!error.isEmpty()) {
        m_error = u"setting media-default of %1 to %2 failed: %3"_s.arg(name, media, error);
        return false;
    }
    return true;
}

QList<SpooledJob> CupsTestServer::jobs() const
{
    QList<SpooledJob> result;
    http_t *http = connectTo(m_socketPath);
    if (!http)
        return result;
    cups_job_t *jobs = nullptr;
    const int count = cups().cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i) {
        SpooledJob job;
        job.id = jobs[i].id;
        job.printer = QString::fromUtf8(jobs[i].dest);
        job.title = QString::fromUtf8(jobs[i].title);
        job.format = QString::fromUtf8(jobs[i].format);
        job.state = static_cast<SpooledJob::State>(jobs[i].state);
        result.append(job);
    }
    cups().cupsFreeJobs(count, jobs);
    cups().httpClose(http);
    std::sort(result.begin(), result.end(), [](const SpooledJob &a, const SpooledJob &b) { return a.id < b.id; });
    return result;
}

std::optional<SpooledJob> CupsTestServer::job(int jobId) const
{
    for (const SpooledJob &candidate : jobs()) {
        if (candidate.id == jobId)
            return candidate;
    }
    return std::nullopt;
}

std::optional<SpooledJob> CupsTestServer::waitForFinalState(int jobId, int timeoutMs) const
{
    std::optional<SpooledJob> last;
    // A timeout needs no report of its own: the caller sees the state the job was left in.
    [[maybe_unused]] const bool reached = waitFor(
        [&] {
            last = job(jobId);
            return last && last->isFinal();
        },
        timeoutMs);
    return last;
}

QString CupsTestServer::logTail(int lines) const
{
    return fileTail(m_root + u"/log/error_log"_s, lines);
}

} // namespace testsupport
