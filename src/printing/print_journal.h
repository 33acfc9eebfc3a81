#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

// The print journal: one row for each document handed to the spooler, written before the handover and kept up to
// date as the job moves, in an SQLite file of the program folder. It survives the program: at start-up it tells
// which documents were stored but never reached the spooler.
//
// The journal is used from the thread that opened it. The one exception, recordJobId(), runs on the spooler's thread
// with a connection of its own for that one write; SQLite serialises the writers.
class PrintJournal
{
public:
    PrintJournal();
    ~PrintJournal();
    PrintJournal(const PrintJournal &) = delete;
    PrintJournal &operator=(const PrintJournal &) = delete;

    enum class State {
        Waiting,    // written, not yet taken by the spooler
        Queued,     // the spooler took the job
        Printing,   // the printer is at it
        Completed,  // printed
        Held,       // held in the spooler
        Stopped,    // waits in a stopped queue
        Canceled,   // withdrawn in the spooler
        Aborted,    // the spooler gave it up
        Refused,    // the spooler refused it
        Unanswered, // the spooler did not answer in time
        Gone,       // the spooler no longer knows the job
    };

    struct Entry
    {
        qint64 row = 0;
        QDateTime created;
        QString kind;     // "Rechnung", "Versandlabel", …
        QString document; // the document's number or name, e.g. "10408"
        QString file;     // the stored file that was printed
        QString printer;
        int jobId = 0;
        State state = State::Waiting;
        QString reason;
        bool reprint = false;
        int attempts = 1; // handovers of this row: a document handed over again keeps its row
    };

    // Days a row is kept.
    static constexpr int kKeptDays = 90;

    // Opens (creates) the journal at `filePath`; false with errorString() when that is not possible. Removes rows
    // older than kKeptDays.
    bool open(const QString &filePath);
    bool isOpen() const { return !m_path.isEmpty(); }
    QString errorString() const { return m_error; }
    QString filePath() const { return m_path; }

    // A new row in state Waiting; its row number, 0 when it could not be written (errorString() says why).
    qint64 add(const QString &kind, const QString &document, const QString &file, const QString &printer,
               bool reprint = false);
    // The spooler's job number, recorded as soon as the spooler created the job, on any thread and without this
    // object (the window may be gone by then); false with the reason in *error.
    static bool recordJobId(const QString &filePath, qint64 row, int jobId, QString *error);
    bool setJobId(qint64 row, int jobId);
    bool setState(qint64 row, State state, const QString &reason = {});
    // The row is about to be handed over again: Waiting, no job number, one attempt more.
    bool retry(qint64 row, const QString &reason);

    std::optional<Entry> entry(qint64 row) const;
    // Rows of one day (local time), newest first; `documentFilter` (when not empty) keeps the rows whose document
    // contains it.
    QList<Entry> day(QDate date, const QString &documentFilter = {}) const;
    // Rows in the given states, oldest first; `earlierRunsOnly`: only rows written before this journal was opened.
    QList<Entry> inStates(const QList<State> &states, bool earlierRunsOnly = false) const;

    // The stored keyword of a state and its German caption.
    static QString keyword(State state);
    static std::optional<State> stateFromKeyword(const QString &keyword);
    static QString caption(State state);
    // Whether the job has reached an end (nothing more will happen to it in the spooler).
    static bool isFinal(State state);

private:
    // One statement that changes rows; false with `failure` and the database's words in errorString().
    bool write(const QString &statement, const QVariantList &values, const QString &failure, qint64 *row = nullptr);
    QList<Entry> read(const QString &condition, const QVariantList &values) const;

    class Connection;
    QString m_path;
    std::unique_ptr<Connection> m_connection;
    qint64 m_lastRowOfEarlierRuns = 0;
    mutable QString m_error;
};
