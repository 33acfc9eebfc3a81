// Server commands carried out against a scripted back office: every document's answer may carry
// a command, as the real downloads pass theirs on.
#include "server/command_dispatch.h"

#include <QHash>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Downloads as the window runs them: each holds its scope and passes its answer's command on.
struct ScriptedDownloads
{
    CommandDispatcher dispatcher;
    QHash<QString, QString> commandOf; // "RG=100" -> the command its answer carries
    QStringList fetched;
    QStringList skipped;
    bool runActive = true;
    // High enough not to matter unless a test lowers it.
    int limit = 1000;

    // The recursion under test closes here: run() calls the carryOut hook, which calls download()
    // again for each item, one level deeper. The item is noted before its command runs, so fetched
    // lists a document ahead of those it sets off.
    void download(CommandAction action, const QString &key, const QString &item)
    {
        // The scope has to be a named local: it then lasts until the function returns, and the
        // run() below takes place inside it.
        const CommandDispatcher::DownloadScope scope(dispatcher, action, key, runActive);
        fetched << item;
        // value() gives an empty string for an item that has no script, which ends the chain.
        dispatcher.run(commandOf.value(item), hooks());
    }

    CommandDispatcher::Hooks hooks()
    {
        CommandDispatcher::Hooks h;
        // The table turns the action back into its command key, so that Bill with the value 1
        // becomes "RG=1", the form used both in fetched and as the key of commandOf. The lambdas
        // capture this, so the object has to stay in place while a run uses them.
        h.carryOut = [this](CommandAction action, const QString &value) {
            static const QHash<CommandAction, QString> keys
                = {{CommandAction::Bill, u"RG"_s},          {CommandAction::GlsLabel, u"GLS"_s},
                   {CommandAction::DunningLetter, u"MG"_s}, {CommandAction::DhlLabel, u"LAB"_s},
                   {CommandAction::CreditNote, u"GUT"_s},   {CommandAction::Weight, u"DHL"_s},
                   {CommandAction::HermesTransfer, u"HC"_s}};
            download(action, value, keys.value(action) + u'=' + value);
        };
        // Counts documents already begun, nested ones included.
        h.limitReached = [this] { return fetched.size() >= limit; };
        h.skipped = [this](const QString &item, const QString &reason) { skipped << item + u" / "_s + reason; };
        return h;
    }
};

} // namespace

class TestCommandDispatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keys_data();
    void keys();
    void itemsInOrderWithNested();
    void loops_data();
    void loops();
    void requestLimit();
    void weightAndHermesPassTheRequestLimit();
    void recordScope();
};

void TestCommandDispatch::keys_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("fetched");
    QTest::newRow("all five kinds") << u"RG=1|GLS=2|MG=3|LAB=4|GUT=5"_s
                                    << QStringList{u"RG=1"_s, u"GLS=2"_s, u"MG=3"_s, u"LAB=4"_s, u"GUT=5"_s};
    QTest::newRow("weight") << u"DHL=12345678|LAB=4"_s << QStringList{u"DHL=12345678"_s, u"LAB=4"_s};
    // Keys are matched with their case, so rg is as unknown as XY in the next row. Neither an
    // unknown key nor an item without a value stops the items after it.
    QTest::newRow("lower-case key") << u"rg=1"_s << QStringList();
    QTest::newRow("unknown key") << u"XY=1|RG=2"_s << QStringList{u"RG=2"_s};
    QTest::newRow("value ends at a blank") << u"RG=1 2"_s << QStringList{u"RG=1"_s};
    QTest::newRow("item without value") << u"RG|LAB=4"_s << QStringList{u"LAB=4"_s};
    // A repeated item is fetched once. What counts is kind and number together, which is why the
    // next row fetches both RG=1 and LAB=1.
    QTest::newRow("same item twice") << u"RG=1|RG=1"_s << QStringList{u"RG=1"_s};
    QTest::newRow("same number, other kind") << u"RG=1|LAB=1"_s << QStringList{u"RG=1"_s, u"LAB=1"_s};
}

void TestCommandDispatch::keys()
{
    QFETCH(QString, command);
    QFETCH(QStringList, fetched);
    ScriptedDownloads office;
    office.dispatcher.run(command, office.hooks());
    QCOMPARE(office.fetched, fetched);
}

void TestCommandDispatch::itemsInOrderWithNested()
{
    // The credit note set off by the bill comes before the label of the outer string.
    ScriptedDownloads office;
    // The nested command runs inside the download of RG=1, before the outer run() moves on to
    // LAB=1.
    office.commandOf[u"RG=1"_s] = u"GUT=7"_s;
    office.dispatcher.run(u"RG=1|LAB=1"_s, office.hooks());
    QCOMPARE(office.fetched, QStringList({u"RG=1"_s, u"GUT=7"_s, u"LAB=1"_s}));
    QVERIFY(office.skipped.isEmpty());
}

void TestCommandDispatch::loops_data()
{
    QTest::addColumn<QStringList>("script"); // item, then the command its answer carries
    QTest::addColumn<QStringList>("fetched");
    QTest::addColumn<int>("skipped");
    // The document's answer asks for the document itself, which is already on record: one fetch,
    // one skip.
    QTest::newRow("document names itself") << QStringList{u"RG=100"_s, u"RG=100"_s} << QStringList{u"RG=100"_s} << 1;
    QTest::newRow("ring of two") << QStringList{u"RG=100"_s, u"RG=101"_s, u"RG=101"_s, u"RG=100"_s}
                                 << QStringList{u"RG=100"_s, u"RG=101"_s} << 1;
    // RG=1 to RG=5 are nested five deep. RG=6 would be the sixth level and is skipped, so its own
    // answer, which names RG=7, is never looked at.
    QTest::newRow("endless chain ends at the depth limit")
        << QStringList{u"RG=1"_s, u"RG=2"_s, u"RG=2"_s, u"RG=3"_s, u"RG=3"_s, u"RG=4"_s,
                       u"RG=4"_s, u"RG=5"_s, u"RG=5"_s, u"RG=6"_s, u"RG=6"_s, u"RG=7"_s}
        << QStringList{u"RG=1"_s, u"RG=2"_s, u"RG=3"_s, u"RG=4"_s, u"RG=5"_s} << 1;
}

void TestCommandDispatch::loops()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, fetched);
    QFETCH(int, skipped);
    ScriptedDownloads office;
    for (qsizetype i = 0; i + 1 < script.size(); i += 2)
        office.commandOf[script.at(i)] = script.at(i + 1);
    // The first document comes from a list, not from a command.
    const QString first = script.first();
    // Going through download() rather than run() means the scope alone has to put the first
    // document on record. Otherwise RG=100 naming itself would be fetched twice. The text is split
    // at the equals sign into key and value.
    office.download(commandAction(first.section(u'=', 0, 0)), first.section(u'=', 1), first);
    QCOMPARE(office.fetched, fetched);
    QCOMPARE(office.skipped.size(), skipped);
}

void TestCommandDispatch::requestLimit()
{
    ScriptedDownloads office;
    office.limit = 2;
    office.dispatcher.run(u"RG=1|RG=2|RG=3"_s, office.hooks());
    // The limit is asked before each item: after RG=1 and RG=2 two fetches are counted, so RG=3 is
    // reported as skipped and not silently dropped.
    QCOMPARE(office.fetched, QStringList({u"RG=1"_s, u"RG=2"_s}));
    QCOMPARE(office.skipped, QStringList{u"RG=3 / Anfragenlimit erreicht"_s});
}

void TestCommandDispatch::weightAndHermesPassTheRequestLimit()
{
    ScriptedDownloads office;
    office.limit = 1;
    // The limit of 1 is reached after RG=1. DHL=5 and HC=7 are carried out all the same, while
    // RG=2 is held back, so reaching the limit must not end the loop over the items.
    office.dispatcher.run(u"RG=1|DHL=5|HC=7|RG=2"_s, office.hooks());
    QCOMPARE(office.fetched, QStringList({u"RG=1"_s, u"DHL=5"_s, u"HC=7"_s}));
    QCOMPARE(office.skipped, QStringList{u"RG=2 / Anfragenlimit erreicht"_s});
}

void TestCommandDispatch::recordScope()
{
    ScriptedDownloads office;
    // In a run the record holds until the next cycle begins.
    office.download(CommandAction::Bill, u"100"_s, u"RG=100"_s);
    office.dispatcher.run(u"RG=100"_s, office.hooks());
    QCOMPARE(office.fetched.size(), 1);
    // A new cycle empties the record, so the same bill is fetched a second time.
    office.dispatcher.beginCycle();
    office.dispatcher.run(u"RG=100"_s, office.hooks());
    QCOMPARE(office.fetched.size(), 2);

    // Outside a run every download that starts on its own begins a new record: a reprint asked
    // for later is carried out.
    office.runActive = false;
    office.commandOf[u"LAB=5"_s] = u"RG=5"_s;
    office.download(CommandAction::DhlLabel, u"5"_s, u"LAB=5"_s);
    office.download(CommandAction::DhlLabel, u"5"_s, u"LAB=5"_s);
    // mid(2) leaves out the two fetches of the first half. The second LAB=5 is not taken for a
    // repeat, and neither is the RG=5 its answer sets off.
    QCOMPARE(office.fetched.mid(2), QStringList({u"LAB=5"_s, u"RG=5"_s, u"LAB=5"_s, u"RG=5"_s}));
}

QTEST_GUILESS_MAIN(TestCommandDispatch)
#include "tst_command_dispatch.moc"
