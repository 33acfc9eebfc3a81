// A log file as it travels over the tunnel: one message or chunks, with their header numbers.
#include "tunnel/log_transfer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A message's first line and the number of lines after it.
struct Message
{
    QString header;
    int lines = 0;
    bool operator==(const Message &other) const { return header == other.header && lines == other.lines; }
};

QList<Message> shape(const QStringList &messages)
{
    QList<Message> shapes;
    for (const QString &message : messages) {
        QStringList lines = message.split(u"\r\n"_s);
        // Every line of a message ends in CR LF, so the split leaves an empty rest.
        const QString rest = lines.takeLast();
        shapes.append({rest.isEmpty() ? lines.value(0) : u"(no CR LF at the end)"_s, int(lines.size()) - 1});
    }
    return shapes;
}

} // namespace

Q_DECLARE_METATYPE(Message)

namespace QTest {
template <> char *toString(const Message &message)
{
    return qstrdup(qPrintable(message.header + u" + "_s + QString::number(message.lines) + u" lines"_s));
}
} // namespace QTest

class TestLogTransfer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chunks_data();
    void chunks();
    void linesArriveInOrderAndWhole();
    void fileGrowingDuringTransferKeepsItsCount();
    void missingFile();

private:
    QString writeLog(const QByteArray &contents);
    QTemporaryDir m_dir;
};

QString TestLogTransfer::writeLog(const QByteArray &contents)
{
    const QString path = m_dir.filePath(u"15122026.log"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        qFatal("cannot write the log");
    return path;
}

void TestLogTransfer::chunks_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<int>("header"); // LogTransfer::Header
    QTest::addColumn<int>("firstChunk");
    QTest::addColumn<QList<Message>>("messages");

    const int lines = int(LogTransfer::Header::Lines);
    const int size = int(LogTransfer::Header::Size);
    QTest::newRow("empty file") << 0 << 10 << lines << 1 << QList<Message>{{u"current_logfile 15122026 Lines: 0"_s, 0}};
    QTest::newRow("49 lines: one message with the header")
        << 49 << 30 << lines << 1 << QList<Message>{{u"current_logfile 15122026 Lines: 49"_s, 49}};
    QTest::newRow("today's log, 49 lines")
        << 49 << 30 << size << 0 << QList<Message>{{u"current_logfile 15122026 Size: 49"_s, 49}};
    QTest::newRow("50 short lines: one chunk closed after the last line")
        << 50 << 30 << lines << 1 << QList<Message>{{u"current_logfile 15122026 Trans: 1 Size: 51 Counter: 52"_s, 50}};
    QTest::newRow("120 lines of 1000 characters")
        << 120 << 1000 << lines << 1
        << QList<Message>{{u"current_logfile 15122026 Trans: 1 Size: 121 Counter: 51"_s, 51},
                          {u"current_logfile 15122026 Trans: 2 Size: 121 Counter: 102"_s, 51},
                          {u"current_logfile 15122026 Trans: 3 Size: 121 Counter: 122"_s, 18}};
    QTest::newRow("upload of 200 lines of 600 characters, numbered from 0")
        << 200 << 600 << size << 0
        << QList<Message>{{u"current_logfile 15122026 Trans: 0 Size: 201 Counter: 84"_s, 84},
                          {u"current_logfile 15122026 Trans: 1 Size: 201 Counter: 168"_s, 84},
                          {u"current_logfile 15122026 Trans: 2 Size: 201 Counter: 202"_s, 32}};
    // The second chunk (lines 52 to 100) stays under the limit and goes out after the last line.
    QTest::newRow("rest after the last line")
        << 100 << 1000 << lines << 1
        << QList<Message>{{u"current_logfile 15122026 Trans: 1 Size: 101 Counter: 51"_s, 51},
                          {u"current_logfile 15122026 Trans: 2 Size: 101 Counter: 102"_s, 49}};
    QTest::newRow("102 lines: nothing left after the second chunk")
        << 102 << 1000 << lines << 1
        << QList<Message>{{u"current_logfile 15122026 Trans: 1 Size: 103 Counter: 51"_s, 51},
                          {u"current_logfile 15122026 Trans: 2 Size: 103 Counter: 102"_s, 51}};
    QTest::newRow("60 empty lines: nothing to send") << 60 << 0 << lines << 1 << QList<Message>{};
}

void TestLogTransfer::chunks()
{
    QFETCH(int, lineCount);
    QFETCH(int, lineLength);
    QFETCH(int, header);
    QFETCH(int, firstChunk);
    QFETCH(QList<Message>, messages);

    QByteArray contents;
    for (int i = 0; i < lineCount; ++i)
        contents += QByteArray(lineLength, 'a' + char(i % 26)) + "\r\n";
    LogTransfer transfer(writeLog(contents), u"15122026"_s, LogTransfer::Header(header), firstChunk);
    QString error;
    QVERIFY2(transfer.open(&error), qPrintable(error));
    QVERIFY(transfer.countStep());
    QCOMPARE(transfer.lineCount(), lineCount);
    QStringList sent;
    while (const std::optional<QString> message = transfer.nextMessage())
        sent << *message;
    QVERIFY2(transfer.error().isEmpty(), qPrintable(transfer.error()));
    QCOMPARE(shape(sent), messages);
}

void TestLogTransfer::linesArriveInOrderAndWhole()
{
    // Mixed line ends, a last line without one, umlauts in the log's encoding.
    QByteArray contents;
    QStringList expected;
    for (int i = 1; i <= 130; ++i) {
        const QString line
            = u"[15.12.2026 10:00:00] Zeile "_s + QString::number(i) + u" Größe "_s + QString(i * 10, u'x');
        expected << line;
        contents += line.toUtf8() + (i == 130 ? "" : (i % 2 ? "\r\n" : "\n"));
    }
    LogTransfer transfer(writeLog(contents), u"15122026"_s, LogTransfer::Header::Lines, 1);
    QVERIFY(transfer.open(nullptr));
    QStringList received;
    while (const std::optional<QString> message = transfer.nextMessage()) {
        QStringList lines = message->split(u"\r\n"_s);
        QVERIFY(lines.takeLast().isEmpty());
        QVERIFY2(lines.first().startsWith(u"current_logfile 15122026 Trans: "_s), qPrintable(lines.first()));
        received << lines.mid(1);
    }
    QCOMPARE(received, expected);
}

void TestLogTransfer::fileGrowingDuringTransferKeepsItsCount()
{
    QByteArray contents;
    for (int i = 0; i < 60; ++i)
        contents += QByteArray(1000, 'l') + "\r\n";
    const QString path = writeLog(contents);
    LogTransfer transfer(path, u"15122026"_s, LogTransfer::Header::Size, 0);
    QVERIFY(transfer.open(nullptr));
    const std::optional<QString> first = transfer.nextMessage();
    QVERIFY(first);
    // The program keeps logging while its log goes out.
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(QByteArray(1000, 'n') + "\r\n" + QByteArray(1000, 'n') + "\r\n");
    file.close();
    const std::optional<QString> last = transfer.nextMessage();
    QVERIFY(last);
    QVERIFY(!transfer.nextMessage());
    QCOMPARE(shape({*first, *last}),
             (QList<Message>{{u"current_logfile 15122026 Trans: 0 Size: 61 Counter: 51"_s, 51},
                             {u"current_logfile 15122026 Trans: 1 Size: 61 Counter: 62"_s, 9}}));
    QVERIFY(!last->contains(QString(1000, u'n')));
}

void TestLogTransfer::missingFile()
{
    QCOMPARE(LogTransfer::missingFileMessage(u"01012020"_s),
             u"current_logfile\r\nLog-Datei 01012020.log nicht vorhanden\r\n"_s);
    LogTransfer transfer(m_dir.filePath(u"none.log"_s), u"none"_s, LogTransfer::Header::Lines, 1);
    QString error;
    QVERIFY(!transfer.open(&error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestLogTransfer)
#include "tst_log_transfer.moc"
