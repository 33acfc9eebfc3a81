#include "printing/print_journal.h"

#include "base/clock.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <array>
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

QString PrintJournal::connectionName() const
{
    return u"print-journal %1 %2"_s.arg(m_path).arg(quintptr(QThread::currentThread()), 0, 16);
}

bool PrintJournal::ensureConnection() const
{
    const QString name = connectionName();
    if (QSqlDatabase::contains(name))
        return true;
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
    db.setDatabaseName(m_path);
    // Another thread's connection may hold the write lock for a moment.
    db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
    if (!db.open()) {
        m_error = u"Druckjournal %1 kann nicht geöffnet werden: %2"_s.arg(m_path, db.lastError().text());
        db = {};
        QSqlDatabase::removeDatabase(name);
        return false;
    }
    // With the write-ahead log a row survives the program being killed without a sync on every write (which
    // would cost the window's thread milliseconds per document); a power cut may lose the last rows.
    QSqlQuery(db).exec(u"PRAGMA synchronous=NORMAL"_s);
    return true;
}

bool PrintJournal::open(const QString &filePath)
{
    m_path = filePath;
    if (!ensureConnection()) {
        m_path.clear();
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(connectionName()));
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
            m_path.clear();
            return false;
        }
    }
    query.prepare(u"DELETE FROM jobs WHERE created < ?"_s);
    query.addBindValue(timeText(Clock::now().addDays(-kKeptDays)));
    if (!query.exec())
        m_error = u"Alte Einträge des Druckjournals bleiben: %1"_s.arg(query.lastError().text());
    return true;
}

qint64 PrintJournal::add(const QString &kind, const QString &document, const QString &file, const QString &printer,
                         bool reprint)
{
    if (!isOpen() || !ensureConnection())
        return 0;
    QSqlQuery query(QSqlDatabase::database(connectionName()));
    query.prepare(u"INSERT INTO jobs (created, kind, document, file, printer, state, reprint) "
                  "VALUES (?, coalesce(?, ''), coalesce(?, ''), coalesce(?, ''), coalesce(?, ''), ?, ?)"_s);
    for (const QVariant &value : {QVariant(timeText(Clock::now())), QVariant(kind), QVariant(document), QVariant(file),
                                  QVariant(printer), QVariant(keyword(State::Waiting)), QVariant(reprint ? 1 : 0)})
        query.addBindValue(value);
    if (!query.exec()) {
        m_error = u"Druckjournal: Eintrag für %1 nicht geschrieben: %2"_s.arg(file, query.lastError().text());
        return 0;
    }
    return query.lastInsertId().toLongLong();
}

bool PrintJournal::setJobId(qint64 row, int jobId)
{
    if (!isOpen() || !ensureConnection())
        return false;
    QSqlQuery query(QSqlDatabase::database(connectionName()));
    query.prepare(u"UPDATE jobs SET job_id = ? WHERE row = ?"_s);
    query.addBindValue(jobId);
    query.addBindValue(row);
    if (!query.exec()) {
        m_error = u"Druckjournal: Auftragsnummer nicht geschrieben: %1"_s.arg(query.lastError().text());
        return false;
    }
    return true;
}

bool PrintJournal::setState(qint64 row, State state, const QString &reason)
{
    if (!isOpen() || !ensureConnection())
        return false;
    QSqlQuery query(QSqlDatabase::database(connectionName()));
    query.prepare(u"UPDATE jobs SET state = ?, reason = coalesce(?, '') WHERE row = ?"_s);
    query.addBindValue(keyword(state));
    query.addBindValue(reason);
    query.addBindValue(row);
    if (!query.exec()) {
        m_error = u"Druckjournal: Zustand nicht geschrieben: %1"_s.arg(query.lastError().text());
        return false;
    }
    return true;
}

bool PrintJournal::retry(qint64 row, const QString &reason)
{
    if (!isOpen() || !ensureConnection())
        return false;
    QSqlQuery query(QSqlDatabase::database(connectionName()));
    query.prepare(
        u"UPDATE jobs SET state = ?, reason = coalesce(?, ''), job_id = 0, attempts = attempts + 1 WHERE row = ?"_s);
    query.addBindValue(keyword(State::Waiting));
    query.addBindValue(reason);
    query.addBindValue(row);
    if (!query.exec()) {
        m_error = u"Druckjournal: erneute Übergabe nicht geschrieben: %1"_s.arg(query.lastError().text());
        return false;
    }
    return true;
}

std::optional<PrintJournal::Entry> PrintJournal::entry(qint64 row) const
{
    if (!isOpen() || !ensureConnection())
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(connectionName()));
    query.prepare(u"SELECT "_s + kColumns + u" FROM jobs WHERE row = ?"_s);
    query.addBindValue(row);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return entryOf(query);
}

QList<PrintJournal::Entry> PrintJournal::day(QDate date, const QString &documentFilter) const
{
    QList<Entry> entries;
    if (!isOpen() || !ensureConnection())
        return entries;
    QSqlQuery query(QSqlDatabase::database(connectionName()));
    query.prepare(u"SELECT "_s + kColumns
                  + u" FROM jobs WHERE created >= ? AND created < ? AND instr(document, coalesce(?, '')) > 0 "
                    "ORDER BY row DESC"_s);
    query.addBindValue(timeText(date.startOfDay()));
    query.addBindValue(timeText(date.addDays(1).startOfDay()));
    query.addBindValue(documentFilter);
    if (!query.exec()) {
        m_error = query.lastError().text();
        return entries;
    }
    while (query.next())
        entries << entryOf(query);
    return entries;
}

QList<PrintJournal::Entry> PrintJournal::inStates(const QList<State> &states) const
{
    QList<Entry> entries;
    if (!isOpen() || !ensureConnection() || states.isEmpty())
        return entries;
    QStringList marks;
    for (qsizetype i = 0; i < states.size(); ++i)
        marks << u"?"_s;
    QSqlQuery query(QSqlDatabase::database(connectionName()));
    query.prepare(u"SELECT "_s + kColumns + u" FROM jobs WHERE state IN ("_s + marks.join(u", "_s)
                  + u") ORDER BY row"_s);
    for (const State state : states)
        query.addBindValue(keyword(state));
    if (!query.exec()) {
        m_error = query.lastError().text();
        return entries;
    }
    while (query.next())
        entries << entryOf(query);
    return entries;
}
