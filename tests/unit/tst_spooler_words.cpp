// The words a packer reads for a queue that keeps documents from printing, and for a job that did not print.
#include "printing/spooler_words.h"

#include <QTest>

using namespace Qt::StringLiterals;
using platform::JobState;
using platform::QueueState;

Q_DECLARE_METATYPE(platform::QueueState)

class TestSpoolerWords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blockedQueue_data();
    void blockedQueue();
    void jobProblem_data();
    void jobProblem();
};

namespace {

QueueState queue(QueueState::State state, const QStringList &reasons, const QString &message = {},
                 bool accepting = true)
{
    QueueState q;
    q.answered = true;
    q.exists = true;
    q.state = state;
    q.reasons = reasons;
    q.message = message;
    q.acceptingJobs = accepting;
    return q;
}

} // namespace

void TestSpoolerWords::blockedQueue_data()
{
    QTest::addColumn<QueueState>("state");
    QTest::addColumn<bool>("labels");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("text");
    using S = QueueState::State;
    QTest::newRow("stopped with the operator's words") << queue(S::Stopped, {u"paused"_s}, u"Etiketten leer"_s) << true
                                                       << true << u"Drucker Etiketten ist angehalten: Etiketten leer"_s;
    QTest::newRow("labels out") << queue(S::Stopped, {u"media-empty"_s}) << true << true
                                << u"Drucker Etiketten ist angehalten: keine Etiketten eingelegt"_s;
    QTest::newRow("paper out, both words")
        << queue(S::Stopped, {u"media-needed"_s, u"paused"_s}, u"Papier fehlt"_s) << false << true
        << u"Drucker Etiketten ist angehalten: kein Papier eingelegt, Papier fehlt"_s;
    QTest::newRow("unreachable device") << queue(S::Stopped, {u"offline"_s, u"connecting-to-device"_s}) << true << true
                                        << u"Drucker Etiketten ist angehalten: Drucker nicht erreichbar"_s;
    QTest::newRow("printing, the device out of reach")
        << queue(S::Printing, {u"connecting-to-device"_s}, u"The printer is in use."_s) << true << true
        << u"Drucker Etiketten: Drucker nicht erreichbar"_s;
    QTest::newRow("refusing jobs") << queue(S::Idle, {}, {}, false) << false << true
                                   << u"Drucker Etiketten: nimmt keine Aufträge an"_s;
    QTest::newRow("printing is not blocked: its progress message is no problem")
        << queue(S::Printing, {}, u"Sende Daten"_s) << true << false << u"Drucker Etiketten: Sende Daten"_s;
    QueueState silent;
    silent.error = u"Druckdienst antwortet nicht"_s;
    QTest::newRow("spooler silent")
        << silent << true << true << u"Drucker Etiketten: Druckdienst nicht erreichbar (Druckdienst antwortet nicht)"_s;
}

void TestSpoolerWords::blockedQueue()
{
    QFETCH(QueueState, state);
    QFETCH(bool, labels);
    QFETCH(bool, blocked);
    QFETCH(QString, text);
    QCOMPARE(spoolerwords::queueBlocked(state), blocked);
    QCOMPARE(spoolerwords::queueBlockedText(u"Etiketten"_s, state, labels), text);
}

void TestSpoolerWords::jobProblem_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<QString>("problem");
    QTest::newRow("cancelled") << int(JobState::State::Canceled) << QStringList{u"job-canceled-by-user"_s}
                               << u"Auftrag abgebrochen"_s;
    QTest::newRow("aborted, unprintable") << int(JobState::State::Aborted) << QStringList{u"document-format-error"_s}
                                          << u"Auftrag abgebrochen: Dokument nicht druckbar"_s;
    QTest::newRow("aborted") << int(JobState::State::Aborted) << QStringList{} << u"Auftrag abgebrochen: Druckfehler"_s;
    QTest::newRow("held") << int(JobState::State::Held) << QStringList{} << u"Auftrag angehalten"_s;
    QTest::newRow("completed: none") << int(JobState::State::Completed) << QStringList{} << QString();
    QTest::newRow("waiting: none") << int(JobState::State::Pending) << QStringList{} << QString();
}

void TestSpoolerWords::jobProblem()
{
    QFETCH(int, state);
    QFETCH(QStringList, reasons);
    QFETCH(QString, problem);
    JobState job;
    job.answered = true;
    job.exists = true;
    job.state = JobState::State(state);
    job.reasons = reasons;
    QCOMPARE(spoolerwords::jobProblem(job), problem);
}

QTEST_GUILESS_MAIN(TestSpoolerWords)
#include "tst_spooler_words.moc"
