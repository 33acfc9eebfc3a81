#include "printing/print_journal.h"

#include "base/clock.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

struct StateName
{
    PrintJournal::State state;
    QLatin1StringView keyword;
    const char16_t *caption;
};

constexpr std::array kStates{
    StateName{PrintJournal::State::Waiting, "waiting"_L1, u"wartet"},
    StateName{PrintJournal::State::Queued, "queued"_L1, u"im Druckdienst"},
    StateName{PrintJournal::State::Printing, "printing"_L1, u"wird gedruckt"},
    StateName{PrintJournal::State::Completed, "completed"_L1, u"gedruckt"},
    StateName{PrintJournal::State::Held, "held"_L1, u"angehalten"},
    StateName{PrintJournal::State::Stopped, "stopped"_L1, u"Drucker angehalten"},
    StateName{PrintJournal::State::Canceled, "canceled"_L1, u"abgebrochen"},
    StateName{PrintJournal::State::Aborted, "aborted"_L1, u"fehlgeschlagen"},
    StateName{PrintJournal::State::Refused, "refused"_L1, u"nicht angenommen"},
    StateName{PrintJournal::State::Unanswered, "unanswered"_L1, u"keine Antwort"},
    StateName{PrintJournal::State::Gone, "gone"_L1, u"unbekannt"},
};

QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

const QString kColumns = u"row, created, kind, document, file, printer, job_id, state, reason, reprint, attempts"_s;

PrintJournal::Entry entryOf(const QSqlQuery &query)
{
    PrintJournal::Entry entry;
    entry.row = query.value(0).toLongLong();
    entry.created = QDateTime::fromString(query.value(1).toString(), Qt::ISODateWithMs).toLocalTime();
    entry.kind = query.value(2).toString();
    entry.document = query.value(3).toString();
    entry.file = query.value(4).toString();
    entry.printer = query.value(5).toString();
    entry.jobId = query.value(6).toInt();
    entry.state = PrintJournal::stateFromKeyword(query.value(7).toString()).value_or(PrintJournal::State::Gone);
    entry.reason = query.value(8).toString();
    entry.reprint = query.value(9).toBool();
    entry.attempts = query.value(10).toInt();
    return entry;
}

} // namespace

QString PrintJournal::keyword(State state)
{
    for (const StateName &name : kStates)
        if (name.state == state)
            return name.keyword;
    return {};
}

std::optional<PrintJournal::State> PrintJournal::stateFromKeyword(const QString &keyword)
{
    for (const StateName &name : kStates)
        if (name.keyword == keyword)
            return name.state;
    return std::nullopt;
}

QString PrintJournal::caption(State state)
{
    for (const StateName &name : kStates)
        if (name.state == state)
            return QString::fromUtf16(name.caption);
    return {};
}

bool PrintJournal::isFinal(State state)
{
    switch (state) {
    case State::Completed:
    case State::Canceled:
    case State::Aborted:
    case State::Gone: return true;
    default: return false;
    }
}

// A connection of its own under a name no other use shares; closed and removed with this object.
class PrintJournal::Connection
{
public:
    explicit Connection(const QString &path)
        : m_name(u"print-journal %1"_s.arg(nextNumber()))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_name);
        db.setDatabaseName(path);
        // Another connection may hold the write lock for a moment.
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        if (!db.open()) {
            m_error = u"Druckjournal %1 kann nicht geöffnet werden: %2"_s.arg(path, db.lastError().text());
            return;
        }
        // With the write-ahead log a row survives the program being killed without a sync on every write (which
        // would cost the window's thread milliseconds per document); a power cut may lose the last rows.
        QSqlQuery(db).exec(u"PRAGMA synchronous=NORMAL"_s);
    }
    ~Connection()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool isOpen() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QString name() const { return m_name; }
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

private:
    static quint64 nextNumber()
    {
        static std::atomic<quint64> number{0};
        return ++number;
    }

    QString m_name;
    QString m_error;
};

namespace {

bool execute(QSqlQuery &query, const QString &statement, const QVariantList &values)
{
    if (!query.prepare(statement))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

} // namespace

PrintJournal::PrintJournal() = default;
PrintJournal::~PrintJournal() = default;

bool PrintJournal::open(const QString &filePath)
{
    auto connection = std::make_unique<Connection>(filePath);
    if (!connection->isOpen()) {
        m_error = connection->errorString();
        return false;
    }
    QSqlQuery query(connection->database());
    const QStringList setup{
        // Readers and the one writer do not block each other; a row written is kept when the program is killed.
        u"PRAGMA journal_mode=WAL"_s,
        u"CREATE TABLE IF NOT EXISTS jobs (row INTEGER PRIMARY KEY AUTOINCREMENT, created TEXT NOT NULL, "
        "kind TEXT NOT NULL, document TEXT NOT NULL, file TEXT NOT NULL, printer TEXT NOT NULL, "
        "job_id INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '', "
        "reprint INTEGER NOT NULL DEFAULT 0, attempts INTEGER NOT NULL DEFAULT 1)"_s,
        u"CREATE INDEX IF NOT EXISTS jobs_created ON jobs (created)"_s,
        u"CREATE INDEX IF NOT EXISTS jobs_state ON jobs (state)"_s,
    };
    for (const QString &statement : setup) {
        if (!query.exec(statement)) {
            m_error = u"Druckjournal %1 kann nicht angelegt werden: %2"_s.arg(filePath, query.lastError().text());
            return false;
        }
    }
    m_error.clear();
    if (!execute(query, u"DELETE FROM jobs WHERE created < ?"_s, {timeText(Clock::now().addDays(-kKeptDays))}))
        m_error = u"Alte Einträge des Druckjournals bleiben: %1"_s.arg(query.lastError().text());
    // What this run writes from now on is its own; a restart looks only at the rows before.
    m_lastRowOfEarlierRuns
        = query.exec(u"SELECT coalesce(max(row), 0) FROM jobs"_s) && query.next() ? query.value(0).toLongLong() : 0;
    m_connection = std::move(connection);
    m_path = filePath;
    return true;
}

bool PrintJournal::write(const QString &statement, const QVariantList &values, const QString &failure, qint64 *row)
{
    if (!isOpen())
        return false;
    QSqlQuery query(m_connection->database());
    if (!execute(query, statement, values)) {
        m_error = failure + u": "_s + query.lastError().text();
        return false;
    }
    if (row)
        *row = query.lastInsertId().toLongLong();
    return true;
}

QList<PrintJournal::Entry> PrintJournal::read(const QString &condition, const QVariantList &values) const
{
    QList<Entry> entries;
    if (!isOpen())
        return entries;
    QSqlQuery query(m_connection->database());
    if (!execute(query, u"SELECT "_s + kColumns + u" FROM jobs WHERE "_s + condition, values)) {
        m_error = u"Druckjournal: "_s + query.lastError().text();
        return entries;
    }
    while (query.next())
        entries << entryOf(query);
    return entries;
}

qint64 PrintJournal::add(const QString &kind, const QString &document, const QString &file, const QString &printer,
                         bool reprint)
{
    qint64 row = 0;
    const bool written
        = write(u"INSERT INTO jobs (created, kind, document, file, printer, state, reprint) VALUES "
                "(?, coalesce(?, ''), coalesce(?, ''), coalesce(?, ''), coalesce(?, ''), ?, ?)"_s,
                {timeText(Clock::now()), kind, document, file, printer, keyword(State::Waiting), reprint ? 1 : 0},
                u"Druckjournal: Eintrag für %1 nicht geschrieben"_s.arg(file), &row);
    return written ? row : 0;
}

bool PrintJournal::recordJobId(const QString &filePath, qint64 row, int jobId, QString *error)
{
    const Connection connection(filePath);
    if (!connection.isOpen()) {
        *error = connection.errorString();
        return false;
    }
    QSqlQuery query(connection.database());
    if (!execute(query, u"UPDATE jobs SET job_id = ? WHERE row = ?"_s, {jobId, row})) {
        *error = u"Druckjournal: Auftragsnummer %1 nicht geschrieben: %2"_s.arg(jobId).arg(query.lastError().text());
        return false;
    }
    return true;
}

bool PrintJournal::setJobId(qint64 row, int jobId)
{
    return write(u"UPDATE jobs SET job_id = ? WHERE row = ?"_s, {jobId, row},
                 u"Druckjournal: Auftragsnummer nicht geschrieben"_s);
}

bool PrintJournal::setState(qint64 row, State state, const QString &reason)
{
    return write(u"UPDATE jobs SET state = ?, reason = coalesce(?, '') WHERE row = ?"_s, {keyword(state), reason, row},
                 u"Druckjournal: Zustand nicht geschrieben"_s);
}

bool PrintJournal::retry(qint64 row, const QString &reason)
{
    return write(
        u"UPDATE jobs SET state = ?, reason = coalesce(?, ''), job_id = 0, attempts = attempts + 1 WHERE row = ?"_s,
        {keyword(State::Waiting), reason, row}, u"Druckjournal: erneute Übergabe nicht geschrieben"_s);
}

std::optional<PrintJournal::Entry> PrintJournal::entry(qint64 row) const
{
    const QList<Entry> rows = read(u"row = ?"_s, {row});
    return rows.isEmpty() ? std::nullopt : std::optional<Entry>(rows.first());
}

QList<PrintJournal::Entry> PrintJournal::day(QDate date, const QString &documentFilter) const
{
    return read(u"created >= ? AND created < ? AND instr(document, coalesce(?, '')) > 0 ORDER BY row DESC"_s,
                {timeText(date.startOfDay()), timeText(date.addDays(1).startOfDay()), documentFilter});
}

QList<PrintJournal::Entry> PrintJournal::inStates(const QList<State> &states, bool earlierRunsOnly) const
{
    if (states.isEmpty())
        return {};
    QStringList marks;
    QVariantList values;
    for (const State state : states) {
        marks << u"?"_s;
        values << keyword(state);
    }
    values << (earlierRunsOnly ? m_lastRowOfEarlierRuns : std::numeric_limits<qint64>::max());
    return read(u"state IN ("_s + marks.join(u", "_s) + u") AND row <= ? ORDER BY row"_s, values);
}
