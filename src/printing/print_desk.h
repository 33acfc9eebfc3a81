#pragma once

#include "platform/printing.h"
#include "printing/job_follower.h"
#include "printing/print_journal.h"

#include <QHash>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <optional>

// Where every document on its way to a printer is recorded and followed: a journal row before the handover, the
// job's number as soon as the spooler created it, the result of the handover, and the job's moves until it ends.
// Documents that did not reach the spooler (the program ended first, the spooler refused or did not answer) are
// handed back through `resubmit`, once, when that can be done.
class PrintDesk : public QObject
{
    Q_OBJECT

public:
    struct Order
    {
        QString kind;     // "Rechnung", "Versandlabel", …
        QString document; // the document's number or name
        QString file;
        QString printer;
        bool reprint = false;
        // A label's page as it is shown, in mm: compared with the media the printer holds when the queue is seen.
        std::optional<QSizeF> labelSizeMm = std::nullopt;
    };

    explicit PrintDesk(QObject *parent = nullptr);

    // Opens the journal; false with the reason when it cannot be (printing still works, unrecorded).
    bool open(const QString &journalPath, QString *error);
    PrintJournal &journal() { return m_journal; }
    JobFollower &follower() { return m_follower; }

    // A journal row for a document about to be handed over; 0 when the journal is not open.
    qint64 begin(const Order &order);
    // The hooks a submission of that row runs on the spooler's thread.
    platform::SubmitHooks hooks(qint64 row, const Order &order);
    // The result of the handover: recorded, and followed when the spooler took the job.
    void handedOver(qint64 row, const Order &order, const platform::PrintJobResult &result);
    // The document failed before the spooler saw it (the label conversion, the print program missing): final, never
    // handed over again by itself.
    void failedBeforeHandover(qint64 row, const QString &reason);
    // A result that came after the caller stopped waiting.
    void lateResult(const platform::PrintJobResult &late);

    // After the start: documents never handed over are handed back, jobs of the last run are followed again, and
    // refused documents wait for their queue.
    void recoverAfterStart();

    static QString what(const QString &kind, const QString &file);
    // Whether the queue may say which media it holds: false once it was seen without any, so that a label's page
    // is not read for nothing.
    bool mayReportMedia(const QString &printer) const { return m_reportsMedia.value(printer, true); }
    // Labels rather than paper: said so when the printer has none loaded.
    static bool isLabelKind(const QString &kind);

Q_SIGNALS:
    // A document to hand over again: `entry` is its journal row (now replaced), `why` says why, for the pane.
    void resubmit(const PrintJournal::Entry &entry, const QString &why);
    // A line for the journal's failures (the log file).
    void journalFailure(const QString &line);
    // The journal changed (a row added or moved).
    void changed();
    // A label about to print on media of another size; the job still goes out.
    void mediaMismatch(const QString &text);

private:
    void onJobMoved(const JobFollower::Job &job, platform::JobState::State state, const QString &problem);
    void onQueueReady(const QString &printer);
    void handBack(const PrintJournal::Entry &entry, const QString &why);
    void setState(qint64 row, PrintJournal::State state, const QString &reason = {});
    JobFollower::Job followed(const PrintJournal::Entry &entry) const;

    PrintJournal m_journal;
    QHash<QString, bool> m_reportsMedia;
    JobFollower m_follower;
};
