// Where the program keeps its settings, documents and logs.
#include "base/program_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestProgramFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choose_data();
    void choose();
    void writableProbe();
};

void TestProgramFolder::choose_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("executableFolder");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("note"); // empty: no line for the log

    const QString data = u"/home/lager/.local/share"_s;
    const QString own = u"/home/lager/.local/share/morvex-connector"_s;
    QTest::newRow("writable executable folder")
        << QString() << u"/opt/morvex"_s << true << u"/opt/morvex"_s << QString();
    QTest::newRow("unwritable executable folder")
        << QString() << u"/opt/morvex"_s << false << own
        << u"Programmordner: "_s + own + u" (der Ordner des Programms /opt/morvex ist nicht beschreibbar)"_s;
    QTest::newRow("installed copy, even where it may write") << QString() << u"/usr/bin"_s << true << own
                                                             << u"Programmordner: "_s + own
            + u" (der Ordner des Programms /usr/bin ist der Ordner der installierten "
              u"Programme)"_s;
    QTest::newRow("installed copy, folder spelled with a trailing slash")
        << QString() << u"/usr/bin/"_s << false << own << u"…"_s;
    QTest::newRow("given folder wins over a writable one")
        << u"/srv/packtisch"_s << u"/opt/morvex"_s << true << u"/srv/packtisch"_s << QString();
    QTest::newRow("given folder wins over an installed copy")
        << u"/srv/packtisch"_s << u"/usr/bin"_s << false << u"/srv/packtisch"_s << QString();
    QTest::newRow("given folder made absolute") << u"packtisch/../daten"_s << u"/usr/bin"_s << false
                                                << QDir::current().absoluteFilePath(u"daten"_s) << QString();
}

void TestProgramFolder::choose()
{
    QFETCH(QString, given);
    QFETCH(QString, executableFolder);
    QFETCH(bool, writable);
    QFETCH(QString, folder);
    QFETCH(QString, note);
    const ProgramFolder::Choice choice
        = ProgramFolder::choose(given, executableFolder, writable, u"/usr/bin"_s, u"/home/lager/.local/share"_s);
    QCOMPARE(choice.path, folder);
    if (note == u"…")
        QVERIFY(choice.note.startsWith(u"Programmordner: "_s + folder));
    else
        QCOMPARE(choice.note, note);
}

void TestProgramFolder::writableProbe()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(ProgramFolder::isWritable(dir.path()));
    // The probe leaves nothing behind.
    QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(!ProgramFolder::isWritable(dir.filePath(u"fehlt"_s)));
    QFile file(dir.filePath(u"datei"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!ProgramFolder::isWritable(file.fileName()));
#ifdef Q_OS_LINUX
    // Takes no file even from root, whatever its permission bits say.
    QVERIFY(!ProgramFolder::isWritable(u"/proc"_s));
#endif
}

QTEST_MAIN(TestProgramFolder)
#include "tst_program_folder.moc"
