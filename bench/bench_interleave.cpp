// Soak of every event source at once against the real main window: the automatic run with bills, DHL labels and
// credit notes becoming ready, tunnel pushes at up to 20 per second with bursts, scanner entries, stable readings of
// a scale on a pseudo-terminal, DATEV runs, a print queue stopped and resumed and document folders deleted, while the
// back office fails a share of all requests in every way the stand-in knows.
//
//   bench_interleave [--seconds N] [--seed S] [--fail-percent P] [--leave-out KIND,...]
//
// --leave-out is for triage only: when one fault ends every run early, the others can still be looked at with its
// source left out (get_label, get_http, get_wne, get_config, get_logfile, scanner, scale, datev, pauses, folders).
// Such a run says so in its first and its last line.
//
// After N seconds the faults stop, nothing new is announced, and each source gets one more document that must arrive
// (the drain). Then the invariants are printed as PASS/FAIL lines; any FAIL ends the process with exit code 1. The
// seed is printed first, and again if the process dies of a signal. It replays the random choices, not the timing:
// the sources interleave differently from run to run.
#include "window_fixture.h"

#include "base/clock.h"
#include "base/window_timer.h"
#include "services/log_file.h"
#include "support/capture_printer.h"
#include "support/cups_test_server.h"
#include "support/pty_scale.h"
#include "support/sanitizers.h"
#include "support/stand_in_back_office.h"
#include "tunnel/realtime_page.h"
#include "tunnel/tunnel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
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
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cups/cups.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

constexpr int kGapTimerMs = 10;
constexpr double kGapLimitMs = 100.0;
// A stalled answer holds its source for the program's idle timeout (60 s): a drain that saw nothing move for longer
// than that will not see anything move any more.
constexpr qint64 kDrainQuietMs = 75000;
constexpr qint64 kDrainCapMs = 300000;
// Flatness from the first to the last tenth of the soak, on the medians of one sample per second. RSS: the allocator's
// arenas and Qt's and OpenSSL's caches still settle after the first tenth, so a few MiB of drift is no leak, while a
// leak of one reply, buffer or network manager per request (thousands of requests) is tens of MiB.
constexpr long kRssToleranceKb = 16 * 1024;
constexpr double kRssToleranceShare = 0.15;
// Descriptors and threads come and go with the requests in flight (each operation has a socket and a network thread
// of its own while it runs); a median moves by a few, a leak per request by hundreds.
constexpr int kFdTolerance = 8;
constexpr int kThreadTolerance = 4;

const QString kScaleRunning = u"Übertragung stoppen"_s;
const QString kOldLogName = u"01012020"_s;
const QString kMissingLogName = u"02022020"_s;

const QStringList kLeavableSources{u"get_label"_s, u"get_http"_s, u"get_wne"_s, u"get_config"_s, u"get_logfile"_s,
                                   u"scanner"_s,   u"scale"_s,    u"datev"_s,   u"pauses"_s,     u"folders"_s};

// AddressSanitizer holds freed memory back (its quarantine) and keeps caches of its own, so the resident size grows
// by tens of MB in minutes without any leak of the program's; its leak check at the end stands in for the memory
// figure there.
using testsupport::kAddressSanitizer;

struct Options
{
    int seconds = 120;
    quint32 seed = 0;
    int failPercent = 10;
    QStringList leftOut;
};

std::optional<Options> parseOptions(const QStringList &arguments)
{
    Options options;
    options.seed = static_cast<quint32>(QDateTime::currentMSecsSinceEpoch() & 0xffffffffLL);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (i + 1 >= arguments.size())
            return std::nullopt;
        if (arg == u"--leave-out") {
            options.leftOut = arguments.at(++i).split(u',', Qt::SkipEmptyParts);
            for (const QString &kind : std::as_const(options.leftOut)) {
                if (!kLeavableSources.contains(kind))
                    return std::nullopt;
            }
            continue;
        }
        bool ok = false;
        const qint64 value = arguments.at(++i).toLongLong(&ok);
        if (!ok || value < 0)
            return std::nullopt;
        if (arg == u"--seconds" && value >= 10 && value <= 24 * 3600)
            options.seconds = int(value);
        else if (arg == u"--seed" && value <= 0xffffffffLL)
            options.seed = quint32(value);
        else if (arg == u"--fail-percent" && value <= 100)
            options.failPercent = int(value);
        else
            return std::nullopt;
    }
    return options;
}

// ---- what the sources announce ----

enum class Source { Bill, ListLabel, CreditNote, PushedLabel, ScannerLabel, ScaleLabel, LabelDocument, DeliveryNote };
constexpr std::array kSources{Source::Bill,         Source::ListLabel,  Source::CreditNote,    Source::PushedLabel,
                              Source::ScannerLabel, Source::ScaleLabel, Source::LabelDocument, Source::DeliveryNote};

struct SourceInfo
{
    QString title;
    QString tag;         // in the identity line of every body
    QString folder;      // below the program folder
    QString printer;     // the queue it must be printed on
    QString operation;   // prefix of its lines in the log file
    QString requestItem; // query item that names it in the logged request address
    QString giveUp;      // the line of a given-up download, %1 is the name
};

const SourceInfo &info(Source source)
{
    static const std::array<SourceInfo, kSources.size()> table{{
        {u"bills (automatic run)"_s, u"rechnung"_s, u"Rechnungen"_s, u"Dokumente"_s, u"download_bill"_s, u"ods"_s,
         u"Konnte Rechnung %1.pdf nicht herunterladen."_s},
        {u"DHL labels (automatic run)"_s, u"label"_s, u"Versandlabel"_s, u"DHL"_s, u"download_label"_s, u"ods"_s,
         u"Konnte Versandlabel %1.pdf nicht herunterladen."_s},
        {u"credit notes (automatic run)"_s, u"gutschrift"_s, u"Gutschriften"_s, u"Dokumente"_s,
         u"download_gutschrift"_s, u"gut"_s, u"Konnte Gutschrift %1.pdf nicht herunterladen."_s},
        {u"DHL labels (get_label)"_s, u"label"_s, u"Versandlabel"_s, u"DHL"_s, u"download_label"_s, u"ods"_s,
         u"Konnte Versandlabel %1.pdf nicht herunterladen."_s},
        {u"DHL labels (scanner page)"_s, u"label"_s, u"Versandlabel"_s, u"DHL"_s, u"download_label"_s, u"ods"_s,
         u"Konnte Versandlabel %1.pdf nicht herunterladen."_s},
        {u"DHL labels (scale)"_s, u"label"_s, u"Versandlabel"_s, u"DHL"_s, u"download_label"_s, u"ods"_s,
         u"Konnte Versandlabel %1.pdf nicht herunterladen."_s},
        {u"label documents (get_http)"_s, u"etikett"_s, u"Etiketten"_s, u"ETT"_s,
         u"WSClientConnect: Sockserver Ettiketten Download: "_s, QString(), QString()},
        {u"delivery notes (get_wne)"_s, u"lieferschein"_s, u"Lieferscheine"_s, u"Dokumente"_s,
         u"WSClientConnect: Websocket Lieferschein download: "_s, QString(), QString()},
    }};
    return table.at(static_cast<std::size_t>(source));
}

bool isListed(Source source)
{
    return source == Source::Bill || source == Source::ListLabel || source == Source::CreditNote;
}

bool isTunnelDocument(Source source)
{
    return source == Source::LabelDocument || source == Source::DeliveryNote;
}

QString documentKey(const QString &tag, const QString &name)
{
    return tag + u' ' + name;
}

QByteArray filler(const QByteArray &seedText, qsizetype minimum, qsizetype spread)
{
    const size_t hash = qHash(seedText, size_t(0x50a4));
    const qsizetype size = minimum + qsizetype(hash % size_t(spread));
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + (hash + size_t(i) * 7) % 26);
    return bytes;
}

// Every document names itself in its second line, so a stored file or a print job tells which one it is; the rest is
// derived from that name, so its bytes can be checked without keeping them.
QByteArray documentBody(const QString &tag, const QString &name)
{
    const QByteArray identity = "% soak " + tag.toLatin1() + ' ' + name.toLatin1() + '\n';
    return "%PDF-1.4\n" + identity + filler(identity, 2048, 14336) + "\n%%EOF\n";
}

std::optional<std::pair<QString, QString>> identityOf(const QByteArray &bytes)
{
    static const QByteArray head = "%PDF-1.4\n% soak ";
    if (!bytes.startsWith(head))
        return std::nullopt;
    const qsizetype end = bytes.indexOf('\n', head.size());
    if (end < 0)
        return std::nullopt;
    const QByteArray line = bytes.mid(head.size(), end - head.size());
    const qsizetype space = line.indexOf(' ');
    if (space <= 0)
        return std::nullopt;
    return std::make_pair(QString::fromLatin1(line.left(space)), QString::fromLatin1(line.mid(space + 1)));
}

QByteArray datevZip(const QString &batch)
{
    return QByteArray("PK\x03\x04", 4) + batch.toLatin1() + filler(batch.toLatin1(), 3000, 5000);
}

QString datevBatchName(const QDate &date)
{
    return date.toString(u"dd.MM.yyyy"_s);
}

struct Document
{
    Source source = Source::Bill;
    QString name;
    QString url;           // tunnel documents: the address pushed
    bool recovery = false; // announced after the faults stopped
    bool served = false;   // a whole answer went out at least once
    int requests = 0;
    int printed = 0;
    QStringList printers; // where each print arrived
    qint64 firstPrintMs = -1;
};

// How one answer of the back office goes out.
enum class Fate { Whole, Status500, DropBefore, CutClosed, CutReset, CutTlsTruncated, Stall, Trickle };
constexpr int kFateCount = 8;
const char *const kFateNames[kFateCount] = {
    "whole", "500", "drop before response", "cut mid body", "reset mid body", "TLS cut mid body", "stall", "trickle"};
// Relative weights of the faults. A trickle is a slow answer that still arrives whole.
constexpr std::array<int, kFateCount> kFateWeights{0, 3, 2, 2, 2, 1, 1, 3};
// A stalled answer holds the operation that asked for it (and the automatic run, if it was one of its requests) for
// the program's idle timeout of 60 s: at most one per such period, or a few of them would leave nothing else to run.
constexpr qint64 kStallSpacingMs = 60000;

// The back office's books: what is ready, what was announced and served, and what reached the printers. Shared by
// the stand-in's thread (handlers), the capture printers' threads (jobs) and the soak's thread, so every member is
// guarded by the mutex.
class BackOfficeBooks
{
public:
    BackOfficeBooks(quint32 seed, int failPercent)
        : m_random(seed)
        , m_failPercent(failPercent)
        , m_datevBase(QDate::currentDate().addDays(-400))
    {
        m_clock.start();
    }

    void setFaults(bool on)
    {
        const QMutexLocker locker(&m_mutex);
        m_faults = on;
    }
    // A queue paused by the soak, for telling the spooler's own second copies apart.
    void recordPause(const QString &printer)
    {
        const QMutexLocker locker(&m_mutex);
        m_pausedAt[printer] << m_clock.elapsed();
    }
    void setGrowing(bool on)
    {
        const QMutexLocker locker(&m_mutex);
        m_growing = on;
    }
    void setRecovery(bool on)
    {
        const QMutexLocker locker(&m_mutex);
        m_recovery = on;
    }

    // A document the back office makes ready or pushes by itself; returns its name.
    QString add(Source source)
    {
        const QMutexLocker locker(&m_mutex);
        return addLocked(source);
    }
    // A document for get_http or get_wne; returns the address to push.
    QString addTunnelDocument(Source source)
    {
        const QMutexLocker locker(&m_mutex);
        const QString name = addLocked(source);
        const QString route = source == Source::LabelDocument ? u"soak_etikett"_s : u"soak_lieferschein"_s;
        const QString url
            = u"https://acme.morvex.de/docs/"_s + info(source).tag + u".pdf?do="_s + route + u"&n="_s + name;
        m_documents[documentKey(info(source).tag, name)].url = url;
        return url;
    }
    void addDatevBatches(int count)
    {
        const QMutexLocker locker(&m_mutex);
        m_datevBatches += count;
    }
    QDate datevLastDateBefore() const { return m_datevBase.addDays(-1); }
    QStringList datevBatches() const
    {
        const QMutexLocker locker(&m_mutex);
        QStringList names;
        for (int i = 0; i < m_datevBatches; ++i)
            names << datevBatchName(m_datevBase.addDays(i));
        return names;
    }

    QList<Document> documents() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_documents.values();
    }
    int readyCount() const
    {
        const QMutexLocker locker(&m_mutex);
        int count = 0;
        for (const QStringList &names : m_ready)
            count += int(names.size());
        return count;
    }
    bool isReady(const Document &document) const
    {
        const QMutexLocker locker(&m_mutex);
        return isListed(document.source) && m_ready.value(int(document.source)).contains(document.name);
    }
    // Whether a document of that source announced after the faults stopped has been asked for.
    bool recoveryRequested(Source source) const
    {
        const QMutexLocker locker(&m_mutex);
        for (const Document &document : m_documents) {
            if (document.source == source && document.recovery && document.requests > 0)
                return true;
        }
        return false;
    }

    struct Counts
    {
        qint64 requests = 0;
        std::array<qint64, kFateCount> fates{};
        qint64 served = 0; // documents served whole for the first time
        qint64 printJobs = 0;
        QStringList unknownRequests; // documents asked for that were never announced
        QStringList badJobs;         // print jobs that are no whole document of this run
        // Connections of the spooler's backend that brought no byte: a job stopped by a queue pause before its first
        // byte is sent again in full once the queue resumes, so this is no print.
        int emptyConnections = 0;
        // A pause stops the job the queue is printing and puts it back: a job whose last byte had gone out but that
        // was not yet finished is printed once more in full when the queue resumes. Such a second copy, of a document
        // whose first copy arrived on that printer at most a second before the pause, is the spooler's doing.
        int copiesAfterPause = 0;
    };
    Counts counts() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_counts;
    }

    // Called in a capture printer's thread.
    void recordJob(const QString &printer, const QByteArray &job)
    {
        const std::optional<std::pair<QString, QString>> identity = identityOf(job);
        const bool whole = identity && job == documentBody(identity->first, identity->second);
        const QMutexLocker locker(&m_mutex);
        if (job.isEmpty()) {
            ++m_counts.emptyConnections;
            return;
        }
        ++m_counts.printJobs;
        const qint64 at = m_clock.elapsed();
        const auto found
            = identity ? m_documents.find(documentKey(identity->first, identity->second)) : m_documents.end();
        if (!whole || found == m_documents.end()) {
            m_counts.badJobs << printer + u": "_s + QString::number(job.size()) + u" bytes beginning \""_s
                    + QString::fromLatin1(job.left(40)).replace(u'\n', u' ') + u'"';
            return;
        }
        if (found->printed == 1 && found->printers.first() == printer
            && pausedBetween(printer, found->firstPrintMs, at)) {
            ++m_counts.copiesAfterPause;
            return;
        }
        if (found->printed == 0)
            found->firstPrintMs = at;
        ++found->printed;
        found->printers << printer;
    }

    // Called in the stand-in's thread.
    ScriptedResponse handle(const RecordedRequest &request)
    {
        const QMutexLocker locker(&m_mutex);
        ++m_counts.requests;
        const Fate fate = drawFate();
        ++m_counts.fates.at(std::size_t(fate));
        const bool whole = fate == Fate::Whole || fate == Fate::Trickle;
        return shaped(answer(request, whole), fate);
    }

private:
    QString addLocked(Source source)
    {
        QString name;
        switch (source) {
        case Source::Bill: name = QString::number(100000 + ++m_next); break;
        case Source::ListLabel: name = u"L"_s + QString::number(++m_next); break;
        case Source::CreditNote: name = u"G-"_s + QString::number(++m_next); break;
        case Source::PushedLabel: name = u"P"_s + QString::number(++m_next); break;
        default: name = QString::number(++m_next); break;
        }
        Document document;
        document.source = source;
        document.name = name;
        document.recovery = m_recovery;
        m_documents.insert(documentKey(info(source).tag, name), document);
        if (isListed(source))
            m_ready[int(source)].append(name);
        return name;
    }

    Fate drawFate()
    {
        if (!m_faults || int(m_random.bounded(100)) >= m_failPercent)
            return Fate::Whole;
        const bool stallAllowed = m_lastStallMs < 0 || m_clock.elapsed() - m_lastStallMs >= kStallSpacingMs;
        const auto weight = [stallAllowed](int i) {
            return Fate(i) == Fate::Stall && !stallAllowed ? 0 : kFateWeights.at(std::size_t(i));
        };
        int total = 0;
        for (int i = 0; i < kFateCount; ++i)
            total += weight(i);
        int pick = int(m_random.bounded(total));
        for (int i = 0; i < kFateCount; ++i) {
            pick -= weight(i);
            if (pick >= 0)
                continue;
            if (Fate(i) == Fate::Stall)
                m_lastStallMs = m_clock.elapsed();
            return Fate(i);
        }
        return Fate::Status500;
    }

    ScriptedResponse shaped(ScriptedResponse response, Fate fate)
    {
        switch (fate) {
        case Fate::Whole: break;
        case Fate::Status500: {
            ScriptedResponse error;
            error.status = 500;
            error.body = "<html>Interner Fehler</html>";
            return error;
        }
        case Fate::DropBefore: response.drop = ScriptedResponse::Drop::BeforeResponse; break;
        case Fate::CutClosed:
        case Fate::CutReset:
        case Fate::CutTlsTruncated:
            // A cut needs a byte on each side of it.
            if (response.body.size() < 2) {
                response.drop = ScriptedResponse::Drop::BeforeResponse;
                break;
            }
            response.drop = fate == Fate::CutClosed ? ScriptedResponse::Drop::MidBody
                : fate == Fate::CutReset            ? ScriptedResponse::Drop::MidBodyReset
                                                    : ScriptedResponse::Drop::MidBodyTlsTruncated;
            response.cutAt = 1 + qint64(m_random.bounded(int(response.body.size()) - 1));
            break;
        case Fate::Stall: response.stallAfterHeaders = true; break;
        case Fate::Trickle:
            response.trickleBytes = 128 + int(m_random.bounded(897));
            response.trickleIntervalMs = 10 + int(m_random.bounded(71));
            break;
        }
        return response;
    }

    static ScriptedResponse text(const QByteArray &body)
    {
        ScriptedResponse response;
        response.body = body;
        return response;
    }

    ScriptedResponse notFound(const QString &what)
    {
        m_counts.unknownRequests << what;
        ScriptedResponse response;
        response.status = 404;
        response.body = "Not Found";
        return response;
    }

    // The document a request names; `whole` says whether the answer goes out complete.
    ScriptedResponse documentAnswer(const QString &what, const QString &tag, const QString &name, bool whole)
    {
        const auto found = m_documents.find(documentKey(tag, name));
        if (found == m_documents.end())
            return notFound(what + u' ' + name);
        ++found->requests;
        if (whole) {
            if (!found->served)
                ++m_counts.served;
            found->served = true;
            // Sent whole: the back office no longer lists it.
            if (isListed(found->source))
                m_ready[int(found->source)].removeAll(name);
        }
        return text(documentBody(tag, name));
    }

    ScriptedResponse answer(const RecordedRequest &request, bool whole)
    {
        const QString &route = request.routeKey;
        const QString sid = request.query.queryItemValue(u"sid"_s, QUrl::FullyDecoded);
        if (route == u"session_page") {
            const QString id = u"soak"_s + QString::number(++m_sessions).rightJustified(12, u'0');
            return text("<input type=\"hidden\" name=\"sid\" value=\"" + id.toLatin1() + "\">");
        }
        if (route == u"exec_login_ses") {
            if (whole)
                m_validSessions.insert(sid);
            return text("<html><body>API-ACCESS GRANTED</body></html>");
        }
        if (route == u"session_check")
            return text(m_validSessions.contains(sid) ? QByteArray("<html><body>API-ACCESS GRANTED</body></html>")
                                                      : QByteArray("<html><body>Bitte neu anmelden</body></html>"));
        if (route == u"ods_send") {
            const QString fc = request.query.queryItemValue(u"fc"_s);
            const Source source = fc.isEmpty() ? Source::Bill
                : fc == u"label"               ? Source::ListLabel
                : fc == u"gutschrift"          ? Source::CreditNote
                                               : Source::PushedLabel;
            if (!isListed(source))
                return text(QByteArray());
            if (m_growing && m_random.bounded(2) == 0)
                addLocked(source);
            return text(m_ready.value(int(source)).join(u'|').toLatin1());
        }
        if (route == u"retour_edit")
            return documentAnswer(route, info(Source::Bill).tag, request.query.queryItemValue(u"ods"_s), whole);
        if (route == u"send_imp")
            return documentAnswer(route, info(Source::ListLabel).tag, request.query.queryItemValue(u"ods"_s), whole);
        if (route == u"gut_print_gutschrift")
            return documentAnswer(route, info(Source::CreditNote).tag, request.query.queryItemValue(u"gut"_s), whole);
        if (route == u"soak_etikett")
            return documentAnswer(route, info(Source::LabelDocument).tag, request.query.queryItemValue(u"n"_s), whole);
        if (route == u"soak_lieferschein")
            return documentAnswer(route, info(Source::DeliveryNote).tag, request.query.queryItemValue(u"n"_s), whole);
        if (route == u"ods_mod_ex") {
            // The back office answers a weight with the barcode's order, whose label is fetched next.
            const QString barcode = request.query.queryItemValue(u"barcode"_s, QUrl::FullyDecoded);
            const QString order = u"O"_s + barcode;
            const bool scanned = barcode.startsWith(u'S');
            const QString key = documentKey(info(Source::ListLabel).tag, order);
            if (whole && (scanned || barcode.startsWith(u'W')) && !m_documents.contains(key)) {
                Document document;
                document.source = scanned ? Source::ScannerLabel : Source::ScaleLabel;
                document.name = order;
                document.recovery = m_recovery;
                m_documents.insert(key, document);
            }
            return text(order.toLatin1());
        }
        if (route == u"bhk_list_ar") {
            const QString batch = request.query.queryItemValue(u"downloadfile"_s);
            if (batch.isEmpty()) {
                // Newest first, from the period's first day on.
                const QDate from = QDate::fromString(request.query.queryItemValue(u"in_date"_s), u"dd-MM-yyyy"_s);
                QByteArray list;
                for (int i = m_datevBatches - 1; i >= 0; --i) {
                    const QDate day = m_datevBase.addDays(i);
                    if (!from.isValid() || day >= from)
                        list += datevBatchName(day).toLatin1() + "\r\n";
                }
                return text(list);
            }
            for (int i = 0; i < m_datevBatches; ++i) {
                if (datevBatchName(m_datevBase.addDays(i)) == batch)
                    return text(datevZip(batch));
            }
            return notFound(route + u' ' + batch);
        }
        return notFound(route);
    }

    // Called with the lock held.
    bool pausedBetween(const QString &printer, qint64 firstCopyMs, qint64 secondCopyMs) const
    {
        for (const qint64 pause : m_pausedAt.value(printer)) {
            if (pause >= firstCopyMs - kPauseMarginMs && pause <= secondCopyMs)
                return true;
        }
        return false;
    }
    static constexpr qint64 kPauseMarginMs = 1000;
    QHash<QString, QList<qint64>> m_pausedAt;
    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    qint64 m_lastStallMs = -1;
    QRandomGenerator m_random;
    int m_failPercent;
    bool m_faults = false;
    bool m_growing = false;
    bool m_recovery = false;
    int m_next = 0;
    int m_sessions = 0;
    QSet<QString> m_validSessions;
    QHash<QString, Document> m_documents; // by documentKey()
    QHash<int, QStringList> m_ready;      // by Source, in the order they became ready
    QDate m_datevBase;
    int m_datevBatches = 3;
    Counts m_counts;
};

// ---- the process ----

struct Sample
{
    long rssKb = 0;
    int fds = 0;
    int threads = 0;
};

Sample sampleProcess()
{
    Sample sample;
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                sample.rssKb = line.mid(6).trimmed().split(' ').first().toLong();
            else if (line.startsWith("Threads:"))
                sample.threads = line.mid(8).trimmed().toInt();
        }
    }
    // Counted with readdir: the directory's own descriptor is one more, the same in every sample.
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(fds)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                ++sample.fds;
        }
        closedir(fds);
    }
    return sample;
}

template <typename T> T medianOf(std::vector<T> values)
{
    if (values.empty())
        return T{};
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Pause-Printer and Resume-Printer of the private spooler, what cupsdisable and cupsenable send. Returns the error.
QString setPrinterPaused(const QString &socketPath, const QString &printer, bool paused)
{
    http_t *http = httpConnect2(QFile::encodeName(socketPath).constData(), ippPort(), nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (!http)
        return u"no connection to the private cupsd"_s;
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0, "/printers/%s",
                     printer.toUtf8().constData());
    ipp_t *request = ippNewRequest(paused ? IPP_OP_PAUSE_PRINTER : IPP_OP_RESUME_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippDelete(cupsDoRequest(http, request, "/admin/"));
    const ipp_status_t status = cupsLastError();
    const QString message = QString::fromUtf8(cupsLastErrorString());
    httpClose(http);
    return status >= IPP_STATUS_REDIRECTION_OTHER_SITE ? message : QString();
}

// Jobs the private spooler has not finished (pending, held, processing or stopped); -1 when it cannot be asked.
int unfinishedJobs(const QString &socketPath)
{
    http_t *http = httpConnect2(QFile::encodeName(socketPath).constData(), ippPort(), nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (!http)
        return -1;
    cups_job_t *jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(std::max(count, 0), jobs);
    httpClose(http);
    return count;
}

// What a crash leaves on stderr: prepared beforehand, written with write() alone.
char g_crashSuffix[160] = "\n";
std::array<struct sigaction, 32> g_previousActions{};

void onFatalSignal(int signal)
{
    char line[256] = "FAIL process alive: died of signal ";
    std::size_t length = std::strlen(line);
    char digits[8];
    int count = 0;
    for (int value = signal; value > 0 && count < 7; value /= 10)
        digits[count++] = char('0' + value % 10);
    while (count > 0)
        line[length++] = digits[--count];
    const std::size_t suffix = std::strlen(g_crashSuffix);
    std::memcpy(line + length, g_crashSuffix, std::min(suffix, sizeof(line) - length));
    length = std::min(length + suffix, sizeof(line));
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, length);
    // The previous handler (the sanitizer's, or the default) sees the fault again and reports it its own way.
    sigaction(signal, &g_previousActions[std::size_t(signal)], nullptr);
}

void reportFatalSignals(quint32 seed)
{
    std::snprintf(g_crashSuffix, sizeof(g_crashSuffix), " (seed %u: run again with --seed %u)\n", seed, seed);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction action = {};
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, &g_previousActions.at(std::size_t(signal)));
    }
}

// ---- what the program wrote ----

// The lines of the program's day log files written during the run, without their prefixes.
QStringList logLinesSince(const QString &programFolder, const QDate &first)
{
    QDir logs(programFolder + u"/Logs"_s);
    std::map<QDate, QString> files;
    for (const QString &name : logs.entryList({u"*.log"_s}, QDir::Files)) {
        const QDate day = QDate::fromString(name.left(8), u"ddMMyyyy"_s);
        if (day.isValid() && day >= first)
            files[day] = logs.filePath(name);
    }
    QStringList lines;
    for (const auto &[day, path] : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromLocal8Bit(file.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts))
            lines << withoutPrefix(line);
    }
    return lines;
}

// The program's statements about each document, read from its log file.
struct LogFindings
{
    // Download operations: line numbers of the logged request addresses and give-ups by document name, and of the
    // failure causes ("Exception: ...").
    QHash<QString, QHash<QString, QList<int>>> requests; // by operation, name
    QHash<QString, QHash<QString, QList<int>>> giveUps;  // by operation, name
    QHash<QString, QList<int>> causes;                   // by operation
    QSet<QString> receivedLabelOrders;                   // get_label as the program logged it
    QSet<QString> acceptedTunnelUrls;                    // get_http / get_wne it took on
    QSet<QString> failedTunnelUrls;                      // those followed by their failure cause
    QSet<QString> failedPrints;                          // paths of print jobs the spooler refused
    int lines = 0;
};

LogFindings readFindings(const QStringList &lines)
{
    LogFindings findings;
    findings.lines = int(lines.size());
    QStringList operations;
    for (Source source : kSources) {
        if (!isTunnelDocument(source) && !operations.contains(info(source).operation))
            operations << info(source).operation;
    }
    const QString received = u"WSClientConnect: WebServer download Versandlabel: "_s;
    const QString etikett = info(Source::LabelDocument).operation;
    const QString lieferschein = info(Source::DeliveryNote).operation;
    const QString printFailure = u"PrintDocument: Druckauftrag für "_s;
    QString runningTunnelUrl; // tunnel downloads run one at a time
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.startsWith(received)) {
            findings.receivedLabelOrders.insert(line.mid(received.size()));
            continue;
        }
        if (line.startsWith(etikett) || line.startsWith(lieferschein)) {
            const QString rest = line.mid(line.startsWith(etikett) ? etikett.size() : lieferschein.size());
            if (rest.startsWith(u"Exception: "_s)) {
                if (!runningTunnelUrl.isEmpty())
                    findings.failedTunnelUrls.insert(runningTunnelUrl);
                runningTunnelUrl.clear();
            } else {
                runningTunnelUrl = rest;
                findings.acceptedTunnelUrls.insert(rest);
            }
            continue;
        }
        if (line.startsWith(printFailure)) {
            const qsizetype end = line.indexOf(u" auf \""_s);
            if (end > 0)
                findings.failedPrints.insert(line.mid(printFailure.size(), end - printFailure.size()));
            continue;
        }
        for (const QString &operation : std::as_const(operations)) {
            if (!line.startsWith(operation + u": "_s))
                continue;
            const QString rest = line.mid(operation.size() + 2);
            if (rest.startsWith(u"Exception: "_s)) {
                findings.causes[operation] << i;
            } else if (rest.startsWith(u"http"_s)) {
                for (const QString &item : {u"ods"_s, u"gut"_s}) {
                    const qsizetype at = rest.indexOf(u'&' + item + u'=');
                    if (at < 0)
                        continue;
                    const qsizetype start = at + item.size() + 2;
                    const qsizetype end = rest.indexOf(u'&', start);
                    findings.requests[operation][rest.mid(start, end < 0 ? -1 : end - start)] << i;
                }
            } else if (rest.startsWith(u"Konnte "_s) && rest.endsWith(u".pdf nicht herunterladen."_s)) {
                const QString document = rest.mid(7, rest.size() - 7 - 25);
                findings.giveUps[operation][document.section(u' ', 1)] << i;
            }
            break;
        }
    }
    return findings;
}

enum class GiveUp { None, WithoutCause, WithCause };

// A give-up of that document, with a cause line of the same operation after the document's last request before it.
GiveUp giveUpOf(const LogFindings &findings, const Document &document)
{
    const SourceInfo &source = info(document.source);
    const QList<int> giveUps = findings.giveUps.value(source.operation).value(document.name);
    if (giveUps.isEmpty())
        return GiveUp::None;
    const int giveUp = giveUps.last();
    int request = -1;
    for (int line : findings.requests.value(source.operation).value(document.name)) {
        if (line < giveUp)
            request = line;
    }
    for (int cause : findings.causes.value(source.operation)) {
        if (cause > request && cause < giveUp)
            return GiveUp::WithCause;
    }
    return GiveUp::WithoutCause;
}

// ---- the soak ----

class InterleaveSoak
{
public:
    explicit InterleaveSoak(const Options &options)
        : m_options(options)
        , m_random(options.seed ^ 0x9e3779b9U)
        , m_books(std::make_shared<BackOfficeBooks>(options.seed, options.failPercent))
    {
    }

    int run();

private:
    enum class Phase { Soak, Drain, Finished };
    enum class ScaleState { Idle, Starting, Weighing };

    bool setUp();
    void tick();
    void beginDrain(qint64 now);
    void drivePushes(qint64 now);
    void pushOne(bool burst);
    bool push(const QString &command, const QString &kind);
    void driveScanner(qint64 now);
    void scan(const QString &barcode);
    void driveScale(qint64 now);
    void startWeighing();
    bool scaleRunning() const;
    void driveDatev(qint64 now);
    void clickDatev();
    void drivePrinters(qint64 now);
    void deleteFolder(const QString &folder);
    void scanFolder(const QString &folder);
    void driveDrain(qint64 now);
    bool datevPlaced() const;
    bool recoveryDelivered() const;
    void housekeeping(qint64 now);
    int evaluate();
    // Runs fn from the event loop, outside the tick: what it calls in the window may serve the event loop for long.
    bool leftOut(const QString &kind) const { return m_options.leftOut.contains(kind); }
    // Whether the source runs in this run at all.
    bool expected(Source source) const
    {
        switch (source) {
        case Source::PushedLabel: return !leftOut(u"get_label"_s);
        case Source::LabelDocument: return !leftOut(u"get_http"_s);
        case Source::DeliveryNote: return !leftOut(u"get_wne"_s);
        case Source::ScannerLabel: return !leftOut(u"scanner"_s);
        case Source::ScaleLabel: return !leftOut(u"scale"_s);
        default: return true;
        }
    }
    template <typename Fn> void dispatch(Fn fn) { QTimer::singleShot(0, &m_context, fn); }
    qint64 randomMs(int from, int to) { return from + qint64(m_random.bounded(to - from + 1)); }
    QString randomWeight()
    {
        return QString::number(1 + m_random.bounded(20)) + u',' + QString::number(m_random.bounded(10, 100));
    }
    QString programPath(const QString &relative) const { return m_fixture->folder() + u'/' + relative; }

    Options m_options;
    QRandomGenerator m_random;
    std::shared_ptr<BackOfficeBooks> m_books;
    // Declared in the order of their lifetimes: the window goes first, then the scale, the back office and the
    // spooler.
    std::unique_ptr<testsupport::CupsTestServer> m_cups;
    std::map<QString, std::unique_ptr<testsupport::CapturePrinter>> m_printers;
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::unique_ptr<testsupport::PtyScale> m_scale;
    QTemporaryDir m_export;
    std::unique_ptr<WindowFixture> m_fixture;
    TMORVEX *m_window = nullptr;
    QObject m_context;
    QTimer m_tick;
    QTimer m_gapTimer;
    QElapsedTimer m_clock;
    QDate m_firstDay;

    Phase m_phase = Phase::Soak;
    bool m_inTick = false;
    qint64 m_soakEndMs = 0;
    int m_cycles = 0;
    int m_soakCycles = 0;
    qint64 m_lastCycleAt = 0;
    qint64 m_longestWithoutCycle = 0;   // during the soak, from its start
    std::map<int, qint64> m_loopLevels; // nesting of the window thread's event loops, per gap-timer tick
    // The window's loop and the process.
    std::vector<double> m_gaps;
    qint64 m_lastGapTick = -1;
    std::vector<Sample> m_samples;
    qint64 m_nextSampleAt = 0;
    // Tunnel pushes.
    double m_pushRate = 5;
    qint64 m_nextRateChangeAt = 0;
    qint64 m_nextPushAt = 0;
    qint64 m_nextBurstAt = 3000;
    std::map<QString, int> m_pushed;
    std::map<QString, int> m_pushesNotSent;
    int m_bursts = 0;
    // The scanner page.
    int m_scannerDepth = 0;
    qint64 m_nextScanAt = 1000;
    int m_scans = 0;
    int m_barcodes = 0;
    // The scale.
    ScaleState m_scaleState = ScaleState::Idle;
    qint64 m_scaleNextAt = 1500;
    qint64 m_scaleNextReadingAt = 0;
    int m_readingsSent = 0;
    QString m_scaleWeight;
    int m_weighings = 0;
    int m_weighingsDone = 0;
    int m_scaleStartFailures = 0;
    // DATEV.
    int m_datevDepth = 0;
    qint64 m_nextDatevAt = 5000;
    int m_datevClicks = 0;
    // The spooler and the folders.
    QString m_pausedPrinter;
    qint64 m_resumeAt = 0;
    qint64 m_nextPauseAt = 4000;
    int m_pauses = 0;
    QStringList m_printerErrors;
    struct FolderDeletion
    {
        QString folder;
        qint64 atMs = 0;
        bool done = false;
        bool removed = false;
    };
    std::vector<FolderDeletion> m_deletions;
    QSet<QString> m_storedWhole;           // document keys found whole in their folders
    QHash<QString, QString> m_storedFiles; // the same keys: folder and file name
    QStringList m_badFiles;
    // Housekeeping.
    qint64 m_nextHousekeepingAt = 10000;
    int m_messages = 0;
    QStringList m_messageSamples;
    // The drain.
    qint64 m_drainStartMs = 0;
    qint64 m_lastProgressMs = 0;
    qint64 m_nextDrainCheckAt = 0;
    std::tuple<qint64, qint64, int, int> m_progress{-1, -1, -1, -1};
    QString m_drainOutcome;
    QString m_recoveryLabel;
    bool m_recoveryLabelSent = false;
    std::map<Source, qint64> m_recoveryPushAt;
    bool m_recoveryScanTyped = false;
    bool m_recoveryWeighingStarted = false;
    int m_unfinishedJobs = -1;
};

bool InterleaveSoak::setUp()
{
    m_cups = std::make_unique<testsupport::CupsTestServer>();
    if (!m_cups->isRunning()) {
        std::fprintf(stderr, "spooler: %s\n", qPrintable(m_cups->errorString()));
        return false;
    }
    const std::shared_ptr<BackOfficeBooks> books = m_books;
    for (const QString &name : {u"Dokumente"_s, u"DHL"_s, u"ETT"_s}) {
        // Jobs are checked as they arrive and not kept: a long run costs the soak no memory for them.
        auto capture = std::make_unique<testsupport::CapturePrinter>(
            [books, name](const QByteArray &job) { books->recordJob(name, job); });
        if (!capture->isListening() || !m_cups->addPrinter(name, capture->port())) {
            std::fprintf(stderr, "printer %s: %s\n", qPrintable(name), qPrintable(m_cups->errorString()));
            return false;
        }
        m_printers[name] = std::move(capture);
    }
    m_cups->setDefaultPrinter(u"Dokumente"_s);

    m_office = std::make_unique<testsupport::StandInBackOffice>();
    if (!m_office->isRunning()) {
        std::fprintf(stderr, "the stand-in back office did not start\n");
        return false;
    }
    m_office->installAsApplicationProxy();
    for (const QString &route :
         {u"session_page"_s, u"exec_login_ses"_s, u"session_check"_s, u"ods_send"_s, u"retour_edit"_s, u"send_imp"_s,
          u"gut_print_gutschrift"_s, u"ods_mod_ex"_s, u"bhk_list_ar"_s, u"soak_etikett"_s, u"soak_lieferschein"_s})
        m_office->setHandler(route, [books](const RecordedRequest &request) { return books->handle(request); });
    // A long run would otherwise keep every request and tunnel message in memory.
    m_office->setKeepRequests(false);
    m_office->setKeepTunnelMessages(false);

    m_scale = std::make_unique<testsupport::PtyScale>();
    if (!m_scale->isOpen()) {
        std::fprintf(stderr, "scale: %s\n", qPrintable(m_scale->errorString()));
        return false;
    }
    if (!m_export.isValid()) {
        std::fprintf(stderr, "no folder for the DATEV export\n");
        return false;
    }

    m_fixture = std::make_unique<WindowFixture>();
    m_fixture->keepTunnelTimer = true;
    m_fixture->writeAccessIni(
        "Comport=" + m_scale->slavePath().toUtf8()
        + "\r\nSleep=1500\r\n"
          "[Drucker]\r\nRechnungenRunterladen=1\r\nRechnungenDrucken=1\r\nRechnungsdrucker=Dokumente\r\n"
          "AdobeDruckenRechnung=1\r\nLabelRunterladen=1\r\nLabelDrucken=1\r\nLabeldrucker=DHL\r\nAdobeDrucken=1\r\n"
          "GutschriftenRunterladen=1\r\nGutschriftenDrucken=1\r\nEtikettenRunterladen=1\r\nEtikettendrucker=ETT\r\n"
          "EtikettenAdobeDrucken=1\r\n[DATEV]\r\ndir="
        + m_export.path().toUtf8() + "\r\nlast_date=" + datevBatchName(m_books->datevLastDateBefore()).toUtf8()
        + "\r\nforce=1\r\n");
    m_firstDay = Clock::now().date();
    m_window = m_fixture->start();
    if (!m_fixture->started()) {
        std::fprintf(stderr, "the main window did not start\n");
        return false;
    }
    if (!m_office->waitForOpenTunnelConnections(1, 20000)) {
        std::fprintf(stderr, "the tunnel did not connect\n");
        return false;
    }
    m_fixture->control<QLineEdit>("edit_intervall")->setText(u"1"_s);
    m_fixture->control<QRadioButton>("radio_sek")->setChecked(true);
    // With the suffix, a scan goes out on Return; without it the eighth character would send it, and such a scan
    // waits for the automatic run to disarm its timer, which it only does to run the next cycle.
    m_fixture->control<QCheckBox>("suffix_checkbox")->setChecked(true);
    QObject::connect(m_window->mytimer, &WindowTimer::timeout, &m_context, [this] {
        ++m_cycles;
        if (m_phase != Phase::Soak)
            return;
        const qint64 now = m_clock.elapsed();
        ++m_soakCycles;
        m_longestWithoutCycle = std::max(m_longestWithoutCycle, now - m_lastCycleAt);
        m_lastCycleAt = now;
    });
    // An older day's log for get_logfile with a name.
    QFile old(programPath(u"Logs/"_s + kOldLogName + u".log"_s));
    if (old.open(QIODevice::WriteOnly))
        old.write(QByteArray("[01.01.2020 08:00:00] ein alter Tag\r\n").repeated(50));
    return true;
}

int InterleaveSoak::run()
{
    std::printf("bench_interleave: seed %u, %d s, %d %% of requests failing (replay the choices with --seed %u "
                "--seconds %d --fail-percent %d)\n",
                m_options.seed, m_options.seconds, m_options.failPercent, m_options.seed, m_options.seconds,
                m_options.failPercent);
    if (!m_options.leftOut.isEmpty())
        std::printf("TRIAGE RUN: left out: %s\n", qPrintable(m_options.leftOut.join(u", "_s)));
    std::fflush(stdout);
    reportFatalSignals(m_options.seed);
    if (!setUp()) {
        std::printf("FAIL set-up (see above)\nRESULT FAILED\n");
        return 1;
    }

    m_soakEndMs = qint64(m_options.seconds) * 1000;
    const qint64 soak = m_soakEndMs;
    m_deletions = {{u"Rechnungen"_s, soak * 35 / 100 + randomMs(0, int(soak / 10))},
                   {u"Versandlabel"_s, soak * 60 / 100 + randomMs(0, int(soak / 10))}};
    m_gaps.reserve(std::size_t(m_options.seconds) * 1000 / kGapTimerMs + 16);

    m_gapTimer.setTimerType(Qt::PreciseTimer);
    m_gapTimer.setInterval(kGapTimerMs);
    QObject::connect(&m_gapTimer, &QTimer::timeout, &m_context, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        if (m_phase == Phase::Soak && m_lastGapTick >= 0)
            m_gaps.push_back(double(now - m_lastGapTick) / 1e6);
        m_lastGapTick = now;
        if (m_phase == Phase::Soak)
            ++m_loopLevels[QThread::currentThread()->loopLevel()];
    });
    m_tick.setInterval(10);
    QObject::connect(&m_tick, &QTimer::timeout, &m_context, [this] { tick(); });

    m_books->setFaults(true);
    m_books->setGrowing(true);
    m_clock.start();
    m_gapTimer.start();
    m_tick.start();
    m_fixture->control<QPushButton>("button_automatik")->click();

    const bool finished
        = QTest::qWaitFor([this] { return m_phase == Phase::Finished; }, int(m_soakEndMs + kDrainCapMs + 120000));
    m_tick.stop();
    m_gapTimer.stop();
    if (!finished)
        m_drainOutcome = u"the soak's own deadline passed"_s;
    // At this level no operation of the window runs: the last cycle has returned.
    m_fixture->control<QPushButton>("button_stop")->click();
    // A print in excess would show up now.
    QTest::qWait(2000);
    m_unfinishedJobs = unfinishedJobs(m_cups->socketPath());
    return evaluate();
}

void InterleaveSoak::tick()
{
    // Nothing below serves the event loop, so this is not entered twice; the guard makes sure.
    if (m_inTick)
        return;
    m_inTick = true;
    const qint64 now = m_clock.elapsed();
    if (now >= m_nextSampleAt && m_phase == Phase::Soak) {
        m_samples.push_back(sampleProcess());
        // One a second at most: a window that was busy for long gets no burst of samples afterwards.
        m_nextSampleAt = now - now % 1000 + 1000;
    }
    if (m_phase == Phase::Soak && now >= m_soakEndMs) {
        beginDrain(now);
    } else if (m_phase == Phase::Soak) {
        drivePushes(now);
        driveScanner(now);
        driveScale(now);
        driveDatev(now);
        drivePrinters(now);
        for (FolderDeletion &deletion : m_deletions) {
            if (!deletion.done && now >= deletion.atMs && !leftOut(u"folders"_s)) {
                deletion.done = true;
                deleteFolder(deletion.folder);
            }
        }
    } else if (m_phase == Phase::Drain) {
        driveScale(now);
        driveDrain(now);
    }
    housekeeping(now);
    m_inTick = false;
}

namespace {
// Label orders among the single pushes, in percent, and the gap between two bursts: on average about 0.3 orders a
// second from the single pushes and 0.2 from the bursts.
constexpr int kLabelSharePercent = 3;
constexpr int kBurstGapMinMs = 30000;
constexpr int kBurstGapMaxMs = 90000;
} // namespace

void InterleaveSoak::drivePushes(qint64 now)
{
    if (now >= m_nextRateChangeAt) {
        m_pushRate = 0.5 + m_random.bounded(19.5);
        m_nextRateChangeAt = now + 5000;
    }
    if (now >= m_nextPushAt) {
        pushOne(false);
        // Exponential gaps: a Poisson stream at the current rate.
        const double uniform = std::max(m_random.generateDouble(), 1e-9);
        m_nextPushAt = now + qint64(-std::log(uniform) / m_pushRate * 1000.0);
    }
    if (now >= m_nextBurstAt) {
        ++m_bursts;
        const int size = 5 + int(m_random.bounded(21));
        for (int i = 0; i < size; ++i)
            pushOne(true);
        m_nextBurstAt = now + randomMs(kBurstGapMinMs, kBurstGapMaxMs);
    }
}

void InterleaveSoak::pushOne(bool burst)
{
    // Bursts are mostly label orders, the pushes that pile up in the window's queue. The queue works off one order
    // at a time (its label fetched and printed, then the next): the orders' average rate stays below what it can
    // carry beside everything else (about 0.75 a second in a 30-minute run), so that every order is printed by the
    // end; the bursts still pile them up for a while.
    const int pick = int(m_random.bounded(100));
    const int labelShare = burst ? 60 : kLabelSharePercent;
    const int documentShare = burst ? 5 : 15;
    if (pick < labelShare) {
        if (!leftOut(u"get_label"_s))
            push(u"get_label "_s + m_books->add(Source::PushedLabel), u"get_label"_s);
    } else if (pick < labelShare + documentShare) {
        if (!leftOut(u"get_http"_s))
            push(u"get_http "_s + m_books->addTunnelDocument(Source::LabelDocument), u"get_http"_s);
    } else if (pick < labelShare + 2 * documentShare) {
        if (!leftOut(u"get_wne"_s))
            push(u"get_wne "_s + m_books->addTunnelDocument(Source::DeliveryNote), u"get_wne"_s);
    } else if (pick < 95 || burst) {
        if (!leftOut(u"get_config"_s))
            push(u"get_config"_s, u"get_config"_s);
    } else if (!leftOut(u"get_logfile"_s)) {
        const int which = int(m_random.bounded(4));
        push(which < 2 ? u"get_logfile"_s : u"get_logfile "_s + (which == 2 ? kOldLogName : kMissingLogName),
             u"get_logfile"_s);
    }
}

bool InterleaveSoak::push(const QString &command, const QString &kind)
{
    const bool sent = m_office->sendTunnelMessage(command);
    ++(sent ? m_pushed : m_pushesNotSent)[kind];
    return sent;
}

void InterleaveSoak::driveScanner(qint64 now)
{
    // One scan may come while another entry is still sent: the page queues it.
    if (now < m_nextScanAt || m_scannerDepth >= 2 || leftOut(u"scanner"_s))
        return;
    m_nextScanAt = now + randomMs(500, 3000);
    const QString barcode = u"S"_s + QString::number(++m_barcodes).rightJustified(7, u'0');
    dispatch([this, barcode] { scan(barcode); });
}

void InterleaveSoak::scan(const QString &barcode)
{
    ++m_scannerDepth;
    ++m_scans;
    m_fixture->control<QLineEdit>("edit_gewicht")->setText(randomWeight());
    auto *field = m_fixture->control<QLineEdit>("edit_barcode");
    QTest::keyClicks(field, barcode);
    QTest::keyClick(field, Qt::Key_Return);
    --m_scannerDepth;
}

bool InterleaveSoak::scaleRunning() const
{
    return m_fixture->control<QPushButton>("button_waage_start")->text() == kScaleRunning;
}

void InterleaveSoak::driveScale(qint64 now)
{
    switch (m_scaleState) {
    case ScaleState::Idle:
        if (now < m_scaleNextAt || leftOut(u"scale"_s))
            return;
        if (m_phase == Phase::Drain) {
            if (m_recoveryWeighingStarted)
                return;
            m_recoveryWeighingStarted = true;
        }
        m_scaleState = ScaleState::Starting;
        dispatch([this] { startWeighing(); });
        return;
    case ScaleState::Starting: return;
    case ScaleState::Weighing:
        // Back to "Gewicht übertragen": the weight was sent (or given up) and its label fetched.
        if (!scaleRunning()) {
            ++m_weighingsDone;
            m_scaleState = ScaleState::Idle;
            m_scaleNextAt = now + randomMs(500, 3000);
            return;
        }
        if (now < m_scaleNextReadingAt)
            return;
        // Four equal readings make a stable weight; more come while it is sent, as from a real scale, but slowly, so
        // that the terminal's buffer never fills while the window does not read.
        m_scale->send(m_scaleWeight.toLatin1() + "\r\n");
        ++m_readingsSent;
        m_scaleNextReadingAt = now + (m_readingsSent < 12 ? 40 : 500);
        return;
    }
}

void InterleaveSoak::startWeighing()
{
    const QString barcode = u"W"_s + QString::number(++m_barcodes).rightJustified(7, u'0');
    // After a given-up weight the field stays locked with its barcode; the next parcel gets its own all the same.
    m_fixture->control<QLineEdit>("edit_waage_barcode")->setText(barcode);
    m_fixture->control<QPushButton>("button_waage_start")->click();
    if (scaleRunning()) {
        ++m_weighings;
        m_scaleWeight = randomWeight();
        m_readingsSent = 0;
        m_scaleNextReadingAt = 0;
        m_scaleState = ScaleState::Weighing;
    } else {
        ++m_scaleStartFailures;
        m_scaleNextAt = m_clock.elapsed() + 2000;
        m_scaleState = ScaleState::Idle;
        if (m_phase == Phase::Drain)
            m_recoveryWeighingStarted = false;
    }
}

void InterleaveSoak::driveDatev(qint64 now)
{
    if (now < m_nextDatevAt || m_datevDepth >= 2 || leftOut(u"datev"_s))
        return;
    m_nextDatevAt = now + randomMs(10000, 25000);
    m_books->addDatevBatches(2);
    dispatch([this] { clickDatev(); });
}

void InterleaveSoak::clickDatev()
{
    ++m_datevDepth;
    ++m_datevClicks;
    m_fixture->control<QPushButton>("Button4")->click();
    --m_datevDepth;
}

void InterleaveSoak::drivePrinters(qint64 now)
{
    if (m_pausedPrinter.isEmpty() && now >= m_nextPauseAt && !leftOut(u"pauses"_s)) {
        static const QStringList printers{u"Dokumente"_s, u"DHL"_s, u"ETT"_s};
        const QString printer = printers.at(m_random.bounded(int(printers.size())));
        const QString error = setPrinterPaused(m_cups->socketPath(), printer, true);
        if (!error.isEmpty()) {
            m_printerErrors << u"pausing "_s + printer + u": "_s + error;
            m_nextPauseAt = now + 10000;
            return;
        }
        ++m_pauses;
        m_books->recordPause(printer);
        m_pausedPrinter = printer;
        m_resumeAt = now + randomMs(1000, 6000);
    } else if (!m_pausedPrinter.isEmpty() && now >= m_resumeAt) {
        const QString error = setPrinterPaused(m_cups->socketPath(), m_pausedPrinter, false);
        if (!error.isEmpty()) {
            m_printerErrors << u"resuming "_s + m_pausedPrinter + u": "_s + error;
            m_resumeAt = now + 1000;
            return;
        }
        m_pausedPrinter.clear();
        m_nextPauseAt = now + randomMs(5000, 15000);
    }
}

void InterleaveSoak::scanFolder(const QString &folder)
{
    const QDir dir(programPath(folder));
    for (const QString &file : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile stored(dir.filePath(file));
        const QByteArray bytes = stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
        const std::optional<std::pair<QString, QString>> identity = identityOf(bytes);
        const QString where = folder + u'/' + file;
        if (!identity) {
            m_badFiles << where + u": no document of this run ("_s + QString::number(bytes.size()) + u" bytes)"_s;
            continue;
        }
        const QByteArray expected = documentBody(identity->first, identity->second);
        if (bytes != expected) {
            m_badFiles << where + u": "_s + QString::number(bytes.size()) + u" bytes differ from the "_s
                    + QString::number(expected.size()) + u" served"_s;
            continue;
        }
        const bool numbered = folder == u"Etiketten" || folder == u"Lieferscheine";
        if (!numbered && file != identity->second + u".pdf"_s) {
            m_badFiles << where + u": holds "_s + identity->second;
            continue;
        }
        m_storedWhole.insert(documentKey(identity->first, identity->second));
        m_storedFiles.insert(documentKey(identity->first, identity->second), where);
    }
}

void InterleaveSoak::deleteFolder(const QString &folder)
{
    // What is stored so far counts as stored: it is checked before it goes.
    scanFolder(folder);
    const bool removed = QDir(programPath(folder)).removeRecursively();
    for (FolderDeletion &deletion : m_deletions) {
        if (deletion.folder == folder)
            deletion.removed = removed;
    }
    std::printf("  %6.1f s: folder %s deleted%s\n", double(m_clock.elapsed()) / 1000.0, qPrintable(folder),
                removed ? "" : " (FAILED to delete)");
    std::fflush(stdout);
}

void InterleaveSoak::beginDrain(qint64 now)
{
    m_phase = Phase::Drain;
    m_drainStartMs = now;
    m_lastProgressMs = now;
    m_books->setFaults(false);
    m_books->setGrowing(false);
    m_books->setRecovery(true);
    if (!m_pausedPrinter.isEmpty()) {
        const QString error = setPrinterPaused(m_cups->socketPath(), m_pausedPrinter, false);
        if (!error.isEmpty())
            m_printerErrors << u"resuming "_s + m_pausedPrinter + u" at the end: "_s + error;
        m_pausedPrinter.clear();
    }
    // One more document of every kind, each of which must now arrive.
    for (Source source : {Source::Bill, Source::ListLabel, Source::CreditNote})
        m_books->add(source);
    if (expected(Source::PushedLabel))
        m_recoveryLabel = m_books->add(Source::PushedLabel);
    m_scaleNextAt = now;
    m_nextDatevAt = now;
    std::printf("  %6.1f s: faults off, nothing new announced; one more document of every kind (the drain)\n",
                double(now) / 1000.0);
    std::fflush(stdout);
}

bool InterleaveSoak::datevPlaced() const
{
    const QDir folder(m_export.path());
    for (const QString &batch : m_books->datevBatches()) {
        if (!folder.exists(u"datev"_s + batch + u".zip"_s))
            return false;
    }
    return true;
}

bool InterleaveSoak::recoveryDelivered() const
{
    for (const Document &document : m_books->documents()) {
        // A tunnel document that was refused (another one ran) was never taken on.
        if (!document.recovery || (isTunnelDocument(document.source) && document.requests == 0))
            continue;
        if (document.printed == 0)
            return false;
    }
    return true;
}

void InterleaveSoak::driveDrain(qint64 now)
{
    if (!m_recoveryLabelSent && !leftOut(u"get_label"_s))
        m_recoveryLabelSent = push(u"get_label "_s + m_recoveryLabel, u"get_label"_s);
    // Tunnel documents one after the other: a second one while one runs is refused by design.
    for (Source source : {Source::LabelDocument, Source::DeliveryNote}) {
        if (m_books->recoveryRequested(source) || !expected(source))
            continue;
        const auto last = m_recoveryPushAt.find(source);
        if (m_window->tunnel()->pdf.isEmpty() && (last == m_recoveryPushAt.end() || now - last->second > 3000)) {
            m_recoveryPushAt[source] = now;
            push((source == Source::LabelDocument ? u"get_http "_s : u"get_wne "_s)
                     + m_books->addTunnelDocument(source),
                 source == Source::LabelDocument ? u"get_http"_s : u"get_wne"_s);
        }
        break;
    }
    if (!m_recoveryScanTyped && m_scannerDepth == 0 && !leftOut(u"scanner"_s)) {
        m_recoveryScanTyped = true;
        const QString barcode = u"S"_s + QString::number(++m_barcodes).rightJustified(7, u'0');
        dispatch([this, barcode] { scan(barcode); });
    }
    // A DATEV run that fails stops at its batch; the next one goes on from there.
    if (now >= m_nextDatevAt && m_datevDepth == 0 && !leftOut(u"datev"_s) && !datevPlaced()) {
        m_nextDatevAt = now + 2000;
        dispatch([this] { clickDatev(); });
    }

    if (now < m_nextDrainCheckAt)
        return;
    m_nextDrainCheckAt = now + 500;
    const BackOfficeBooks::Counts counts = m_books->counts();
    const int ready = m_books->readyCount();
    const bool placed = leftOut(u"datev"_s) || datevPlaced();
    const std::tuple<qint64, qint64, int, int> progress{counts.served, counts.printJobs, ready, placed ? 1 : 0};
    if (progress != m_progress) {
        m_progress = progress;
        m_lastProgressMs = now;
    }
    bool done = ready == 0 && m_window->realtimePage()->Versandlabelque.isEmpty() && m_window->tunnel()->pdf.isEmpty()
        && (m_recoveryLabelSent || !expected(Source::PushedLabel))
        && (m_books->recoveryRequested(Source::LabelDocument) || !expected(Source::LabelDocument))
        && (m_books->recoveryRequested(Source::DeliveryNote) || !expected(Source::DeliveryNote))
        && (m_recoveryScanTyped || !expected(Source::ScannerLabel)) && m_scannerDepth == 0
        && (m_recoveryWeighingStarted || !expected(Source::ScaleLabel)) && m_scaleState == ScaleState::Idle && placed
        && m_datevDepth == 0 && recoveryDelivered();
    // The spooler is asked last, as it is the costliest question.
    if (done)
        done = unfinishedJobs(m_cups->socketPath()) == 0;
    if (done)
        m_drainOutcome = u"everything arrived"_s;
    else if (now - m_lastProgressMs > kDrainQuietMs)
        m_drainOutcome = u"nothing moved for "_s + QString::number(kDrainQuietMs / 1000) + u" s"_s;
    else if (now - m_drainStartMs > kDrainCapMs)
        m_drainOutcome = u"cut off after "_s + QString::number(kDrainCapMs / 1000) + u" s"_s;
    else
        return;
    std::printf("  %6.1f s: drain over after %.1f s: %s\n", double(now) / 1000.0, double(now - m_drainStartMs) / 1000.0,
                qPrintable(m_drainOutcome));
    std::fflush(stdout);
    m_phase = Phase::Finished;
}

void InterleaveSoak::housekeeping(qint64 now)
{
    if (now < m_nextHousekeepingAt)
        return;
    m_nextHousekeepingAt = now + 10000;
    // The panes keep every line and the fixture every box and wait: emptied, so that the memory figures show what
    // else the program keeps.
    for (const char *pane : {"log", "g_log", "w_log", "VersandlabelQueLog", "DLogger"}) {
        if (auto *edit = m_fixture->control<QPlainTextEdit>(pane))
            edit->clear();
    }
    m_messages += int(m_fixture->messages.size());
    for (const QString &message : std::as_const(m_fixture->messages)) {
        const QString head = message.left(120);
        if (m_messageSamples.size() < 8 && !m_messageSamples.contains(head))
            m_messageSamples << head;
    }
    m_fixture->messages.clear();
    m_fixture->waits.clear();

    const BackOfficeBooks::Counts counts = m_books->counts();
    qint64 faults = 0;
    for (int i = 1; i < kFateCount; ++i)
        faults += counts.fates.at(std::size_t(i));
    int pushes = 0;
    for (const auto &[kind, count] : m_pushed)
        pushes += count;
    const Sample sample = sampleProcess();
    std::printf("  %6.1f s: %s, cycles %d, requests %lld (faults and slow answers %lld), documents served %lld, "
                "print jobs %lld, pushes %d, scans %d, weighings %d, DATEV runs %d; RSS %ld KB, fds %d, threads %d\n",
                double(now) / 1000.0, m_phase == Phase::Soak ? "soak" : "drain", m_cycles, qlonglong(counts.requests),
                qlonglong(faults), qlonglong(counts.served), qlonglong(counts.printJobs), pushes, m_scans, m_weighings,
                m_datevClicks, sample.rssKb, sample.fds, sample.threads);
    std::fflush(stdout);
}

int InterleaveSoak::evaluate()
{
    bool allPassed = true;
    const auto verdict = [&allPassed](bool passed, const QString &what) {
        allPassed = allPassed && passed;
        std::printf("%s %s\n", passed ? "PASS" : "FAIL", qPrintable(what));
    };
    const auto list = [](const QStringList &items, int shown = 8) {
        QStringList head = items.mid(0, shown);
        if (items.size() > shown)
            head << u"… and %1 more"_s.arg(items.size() - shown);
        return head.join(u"\n    "_s);
    };

    // What is stored, what the program said.
    for (const QString &folder :
         {u"Rechnungen"_s, u"Versandlabel"_s, u"Gutschriften"_s, u"Etiketten"_s, u"Lieferscheine"_s})
        scanFolder(folder);
    const LogFindings findings = readFindings(logLinesSince(m_fixture->folder(), m_firstDay));
    const BackOfficeBooks::Counts counts = m_books->counts();
    const QList<Document> documents = m_books->documents();

    std::printf("\n== what ran (%d s of soak, then the drain: %s) ==\n", m_options.seconds, qPrintable(m_drainOutcome));
    QStringList fates;
    for (int i = 0; i < kFateCount; ++i)
        fates << QString::fromLatin1(kFateNames[i]) + u' ' + QString::number(counts.fates.at(std::size_t(i)));
    m_longestWithoutCycle = std::max(m_longestWithoutCycle, m_soakEndMs - m_lastCycleAt);
    QStringList levels;
    for (const auto &[level, ticks] : m_loopLevels)
        levels << u"%1: %2"_s.arg(level).arg(ticks);
    std::printf("automatic cycles started during the soak %d (longest time without one %.1f s), in all %d\n",
                m_soakCycles, double(m_longestWithoutCycle) / 1000.0, m_cycles);
    std::printf("event-loop nesting on the window's thread, ticks of the 10 ms timer per level: %s\n",
                qPrintable(levels.join(u", "_s)));
    std::printf("requests %lld: %s\n", qlonglong(counts.requests), qPrintable(fates.join(u", "_s)));
    QStringList pushes;
    for (const auto &[kind, count] : m_pushed)
        pushes << kind + u' ' + QString::number(count);
    QStringList notSent;
    for (const auto &[kind, count] : m_pushesNotSent)
        notSent << kind + u' ' + QString::number(count);
    std::printf("tunnel pushes: %s (bursts %d); not sent, no tunnel open: %s\n", qPrintable(pushes.join(u", "_s)),
                m_bursts, notSent.isEmpty() ? "none" : qPrintable(notSent.join(u", "_s)));
    std::printf("scanner entries %d; weighings started %d, finished %d, start failures %d; DATEV runs started %d\n",
                m_scans, m_weighings, m_weighingsDone, m_scaleStartFailures, m_datevClicks);
    std::printf(
        "printer pauses %d, empty connections of the spooler's backend %d, second copies after a pause %d%s%s\n",
        m_pauses, counts.emptyConnections, counts.copiesAfterPause,
        m_printerErrors.isEmpty() ? "" : ", errors: ", qPrintable(m_printerErrors.join(u"; "_s)));
    for (const FolderDeletion &deletion : m_deletions)
        std::printf("folder %s deleted at %.1f s%s\n", qPrintable(deletion.folder), double(deletion.atMs) / 1000.0,
                    leftOut(u"folders"_s) ? " (left out)"
                        : deletion.done   ? (deletion.removed ? "" : " (deleting failed)")
                                          : " (not reached)");
    std::printf("boxes the window asked for: %d%s\n", m_messages + int(m_fixture->messages.size()),
                m_messageSamples.isEmpty() ? "" : qPrintable(u", e.g.\n    "_s + list(m_messageSamples)));
    std::printf("log file: %d lines\n", findings.lines);

    // Per document: delivered (stored whole and printed exactly once on its printer), given up (the give-up and its
    // cause in the log file, nothing printed), or failed.
    struct Tally
    {
        int announced = 0;
        int notAnnounced = 0;
        int delivered = 0;
        int givenUp = 0;
        int failed = 0;
    };
    std::map<Source, Tally> tallies;
    QStringList failures;
    QStringList recoveryFailures;
    std::map<Source, int> recoveryAnnounced;
    for (const Document &document : documents) {
        const SourceInfo &source = info(document.source);
        Tally &tally = tallies[document.source];
        bool announced = true;
        if (document.source == Source::PushedLabel)
            announced = findings.receivedLabelOrders.contains(document.name);
        else if (isTunnelDocument(document.source))
            announced = findings.acceptedTunnelUrls.contains(document.url);
        if (!announced) {
            ++tally.notAnnounced;
            if (document.requests > 0)
                failures << source.title + u' ' + document.name + u": fetched, but its push is not in the log"_s;
            continue;
        }
        ++tally.announced;
        if (document.recovery)
            ++recoveryAnnounced[document.source];
        const bool stored = m_storedWhole.contains(documentKey(source.tag, document.name));
        QString problem;
        bool givenUp = false;
        if (document.printed > 1) {
            problem = u"printed %1 times"_s.arg(document.printed);
        } else if (document.printed == 1 && document.printers.first() != source.printer) {
            problem = u"printed on "_s + document.printers.first();
        } else if (document.printed == 1 && !stored) {
            problem = u"printed, but not stored whole"_s;
        } else if (document.printed == 0 && stored) {
            // Its print may have been refused: that must be in the log file too.
            const QString file = u'/' + m_storedFiles.value(documentKey(source.tag, document.name));
            bool logged = false;
            for (const QString &path : findings.failedPrints)
                logged = logged || path.endsWith(file);
            if (logged)
                givenUp = true;
            else
                problem = u"stored whole, never printed, and no failed print in the log"_s;
        } else if (document.printed == 0) {
            if (m_books->isReady(document)) {
                problem = u"still listed by the back office at the end"_s;
            } else if (isTunnelDocument(document.source)) {
                if (findings.failedTunnelUrls.contains(document.url))
                    givenUp = true;
                else
                    problem = u"taken on, then neither stored nor its failure logged"_s;
            } else {
                switch (giveUpOf(findings, document)) {
                case GiveUp::WithCause: givenUp = true; break;
                case GiveUp::WithoutCause: problem = u"given up, but no cause in the log before it"_s; break;
                case GiveUp::None: problem = u"neither stored nor given up in the log"_s; break;
                }
            }
        }
        const bool delivered = problem.isEmpty() && !givenUp;
        if (!problem.isEmpty()) {
            ++tally.failed;
            failures << source.title + u' ' + document.name + u": "_s + problem
                    + (document.served ? u" (served whole)"_s : u" (never served whole)"_s);
        } else if (givenUp) {
            ++tally.givenUp;
        } else {
            ++tally.delivered;
        }
        if (document.recovery && !delivered)
            recoveryFailures << source.title + u' ' + document.name + u": "_s
                    + (problem.isEmpty() ? u"given up although no fault was left"_s : problem);
    }
    std::printf("\n%-32s %10s %10s %10s %10s %14s\n", "documents", "announced", "delivered", "given up", "failed",
                "not announced");
    for (Source source : kSources) {
        const Tally &tally = tallies[source];
        std::printf("%-32s %10d %10d %10d %10d %14d\n", qPrintable(info(source).title), tally.announced,
                    tally.delivered, tally.givenUp, tally.failed, tally.notAnnounced);
    }
    std::printf("(not announced: a push the program never logged, i.e. sent while the tunnel was dropping, or a "
                "get_http/get_wne refused because another one ran)\n\n");

    verdict(true, u"process alive: it got to the end"_s);
    QStringList documentProblems = failures;
    for (const QString &file : std::as_const(m_badFiles))
        documentProblems << u"stored file "_s + file;
    for (const QString &job : counts.badJobs)
        documentProblems << u"print job that is no whole document: "_s + job;
    for (const QString &request : counts.unknownRequests)
        documentProblems << u"request for a document never announced: "_s + request;
    verdict(documentProblems.isEmpty(),
            u"documents: every announced one stored whole and printed exactly once, or its give-up in the log with "
            u"its cause"_s
                + (documentProblems.isEmpty() ? QString() : u"\n    "_s + list(documentProblems, 20)));

    for (Source source : kSources) {
        if (recoveryAnnounced[source] == 0 && expected(source))
            recoveryFailures << info(source).title + u": no document announced after the faults stopped"_s;
    }
    verdict(recoveryFailures.isEmpty(),
            u"recovery: after the faults stopped, every source delivered again (drain: "_s + m_drainOutcome + u')'
                + (recoveryFailures.isEmpty() ? QString() : u"\n    "_s + list(recoveryFailures, 20)));

    QStringList datevProblems;
    const QStringList batches = m_books->datevBatches();
    for (const QString &batch : batches) {
        QFile zip(QDir(m_export.path()).filePath(u"datev"_s + batch + u".zip"_s));
        if (!zip.open(QIODevice::ReadOnly))
            datevProblems << batch + u" missing"_s;
        else if (zip.readAll() != datevZip(batch))
            datevProblems << batch + u" differs from what was served"_s;
    }
    const int exportFiles = int(QDir(m_export.path()).entryList(QDir::Files | QDir::Hidden).size());
    if (exportFiles != batches.size())
        datevProblems << u"%1 files in the export folder for %2 batches"_s.arg(exportFiles).arg(batches.size());
    if (leftOut(u"datev"_s))
        std::printf("SKIP DATEV: left out\n");
    else
        verdict(datevProblems.isEmpty(),
                u"DATEV: all %1 batches in the export folder byte for byte, nothing else"_s.arg(batches.size())
                    + (datevProblems.isEmpty() ? QString() : u"\n    "_s + list(datevProblems)));

    verdict(m_unfinishedJobs == 0,
            u"spooler: no job left unfinished at the end (%1)"_s.arg(
                m_unfinishedJobs < 0 ? u"could not ask"_s : QString::number(m_unfinishedJobs)));

    std::vector<double> gaps = m_gaps;
    std::sort(gaps.begin(), gaps.end());
    const double p99 = gaps.empty() ? 0.0 : gaps.at(std::size_t(std::ceil(0.99 * double(gaps.size()))) - 1);
    const double longest = gaps.empty() ? 0.0 : gaps.back();
    verdict(!gaps.empty() && p99 < kGapLimitMs,
            u"event loop: p99 gap of a 10 ms precise timer on the window's thread %1 ms (under %2 ms; longest %3 ms, "
            u"%4 gaps)"_s.arg(p99, 0, 'f', 1)
                .arg(kGapLimitMs, 0, 'f', 0)
                .arg(longest, 0, 'f', 1)
                .arg(gaps.size()));

    const std::size_t tenth = std::max<std::size_t>(1, m_samples.size() / 10);
    const auto medianOver = [&](bool first, auto field) {
        std::vector<long> values;
        const std::size_t from = first ? 0 : m_samples.size() - tenth;
        for (std::size_t i = from; i < from + tenth && i < m_samples.size(); ++i)
            values.push_back(long(field(m_samples.at(i))));
        return medianOf(values);
    };
    const bool enoughSamples = m_samples.size() >= 10;
    const long rssFirst = medianOver(true, [](const Sample &s) { return s.rssKb; });
    const long rssLast = medianOver(false, [](const Sample &s) { return s.rssKb; });
    const long rssAllowed = std::max(kRssToleranceKb, long(double(rssFirst) * kRssToleranceShare));
    const QString memoryFigures
        = u"RSS median of the first tenth %1 KB, of the last tenth %2 KB"_s.arg(rssFirst).arg(rssLast);
    if (kAddressSanitizer)
        std::printf("SKIP memory under AddressSanitizer (its quarantine holds freed memory; its leak check runs at the "
                    "end): %s\n",
                    qPrintable(memoryFigures));
    else
        verdict(
            enoughSamples && rssLast - rssFirst <= rssAllowed,
            u"memory: RSS median of the first tenth %1 KB, of the last tenth %2 KB (growth allowed: %3 KB, the larger "
            u"of 16 MiB and 15 %; %4 samples, one per second)"_s.arg(rssFirst)
                .arg(rssLast)
                .arg(rssAllowed)
                .arg(m_samples.size()));
    const long fdFirst = medianOver(true, [](const Sample &s) { return s.fds; });
    const long fdLast = medianOver(false, [](const Sample &s) { return s.fds; });
    verdict(enoughSamples && fdLast - fdFirst <= kFdTolerance,
            u"descriptors: median open in the first tenth %1, in the last tenth %2 (growth allowed: %3)"_s.arg(fdFirst)
                .arg(fdLast)
                .arg(kFdTolerance));
    const long threadsFirst = medianOver(true, [](const Sample &s) { return s.threads; });
    const long threadsLast = medianOver(false, [](const Sample &s) { return s.threads; });
    verdict(enoughSamples && threadsLast - threadsFirst <= kThreadTolerance,
            u"threads: median in the first tenth %1, in the last tenth %2 (growth allowed: %3)"_s.arg(threadsFirst)
                .arg(threadsLast)
                .arg(kThreadTolerance));

    std::printf(
        "RESULT %s (seed %u)%s\n", allPassed ? "ok" : "FAILED", m_options.seed,
        m_options.leftOut.isEmpty() ? "" : qPrintable(u" TRIAGE RUN, left out: "_s + m_options.leftOut.join(u", "_s)));
    return allPassed ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::optional<Options> options = parseOptions(QApplication::arguments());
    if (!options) {
        std::fprintf(stderr,
                     "usage: bench_interleave [--seconds N (10 or more)] [--seed S] [--fail-percent P] "
                     "[--leave-out KIND,...]\n  KIND: %s\n",
                     qPrintable(kLeavableSources.join(u", "_s)));
        return 2;
    }
    int result = 1;
    {
        InterleaveSoak soak(*options);
        result = soak.run();
    }
    std::fflush(stdout);
    return result;
}
