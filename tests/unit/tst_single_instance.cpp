#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString HoldMutexArgument = u"--hold-mutex"_s;
const QString HoldBeaconArgument = u"--hold-beacon"_s;

// Fresh names per test, so nothing here meets a real running copy or a previous run.
QString uniqueMutexName()
{
    return u"Global\\"_s + QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString uniqueKey()
{
    return u"morvex-test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString lockFilePath(const QString &mutexName)
{
    return u"/tmp/morvex-connector-"_s + mutexName.section(QLatin1Char('\\'), -1) + u".lock"_s;
}

// Another process (this executable in holder mode) that takes a mutex or a beacon key and keeps it until killed.
class Holder
{
public:
    Holder() { m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    ~Holder() { killHard(); }

    bool start(const QString &mode, const QString &name)
    {
        m_process.start(QCoreApplication::applicationFilePath(), {mode, name});
        if (!m_process.waitForStarted(5000))
            return false;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(5000))
                return false;
        }
        return m_process.readLine() == QByteArrayLiteral("ready\n");
    }

    // SIGKILL: the holder gets no chance to clean up, as in a crash.
    void killHard()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

int runHolder(const QString &mode, const QString &name)
{
    platform::InstanceMutex mutex(name);
    platform::InstanceBeacon beacon(name);
    const bool ok = mode == HoldMutexArgument ? mutex.acquire() : beacon.listen();
    std::fputs(ok ? "ready\n" : "failed\n", stdout);
    std::fflush(stdout);
    if (!ok)
        return 1;
    // Ends by itself should the test die before killing it.
    QTimer::singleShot(60000, qApp, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void secondMutexFailsWhileFirstIsHeld();
    void mutexOfKilledProcessIsFree();
    void activationReachesListeningBeacon();
    void noBeaconMeansNoRunningCopy();
    void staleSocketOfKilledBeaconIsReplaced();
    void liveBeaconKeepsItsKey();

private:
    QString newMutexName();

    QStringList m_lockFiles;
};

QString TestSingleInstance::newMutexName()
{
    const QString name = uniqueMutexName();
    m_lockFiles << lockFilePath(name);
    return name;
}

void TestSingleInstance::cleanup()
{
    for (const QString &path : std::as_const(m_lockFiles))
        QFile::remove(path);
    m_lockFiles.clear();
}

void TestSingleInstance::secondMutexFailsWhileFirstIsHeld()
{
    const QString name = newMutexName();
    auto first = std::make_unique<platform::InstanceMutex>(name);
    QVERIFY(first->acquire());
    QVERIFY(first->isHeld());
    // Copies of other accounts must be able to open the lock file to test it.
    QVERIFY(QFile::permissions(lockFilePath(name)) & QFile::ReadOther);

    platform::InstanceMutex second(name);
    QVERIFY(!second.acquire());
    QVERIFY(!second.isHeld());

    first.reset();
    QVERIFY(second.acquire());
    QVERIFY(second.isHeld());
}

void TestSingleInstance::mutexOfKilledProcessIsFree()
{
    const QString name = newMutexName();
    Holder holder;
    QVERIFY(holder.start(HoldMutexArgument, name));
    QVERIFY(!platform::InstanceMutex(name).acquire());

    holder.killHard();
    QVERIFY(QFileInfo::exists(lockFilePath(name)));
    platform::InstanceMutex mutex(name);
    QVERIFY(mutex.acquire());
}

void TestSingleInstance::activationReachesListeningBeacon()
{
    const QString key = uniqueKey();
    platform::InstanceBeacon beacon(key);
    QSignalSpy activations(&beacon, &platform::InstanceBeacon::activationRequested);
    QVERIFY(beacon.listen());
    QVERIFY(beacon.isListening());

    QVERIFY(platform::activateRunningInstance(key));
    QTRY_COMPARE(activations.count(), 1);
    QVERIFY(platform::activateRunningInstance(key));
    QTRY_COMPARE(activations.count(), 2);
}

void TestSingleInstance::noBeaconMeansNoRunningCopy()
{
    QVERIFY(!platform::activateRunningInstance(uniqueKey(), 200));
}

void TestSingleInstance::staleSocketOfKilledBeaconIsReplaced()
{
    const QString key = uniqueKey();
    Holder holder;
    QVERIFY(holder.start(HoldBeaconArgument, key));
    QVERIFY(platform::activateRunningInstance(key));
    holder.killHard();
    QVERIFY2(QFileInfo::exists(QDir::tempPath() + QLatin1Char('/') + key), "the killed beacon left no socket file");
    QVERIFY(!platform::activateRunningInstance(key, 200));

    platform::InstanceBeacon beacon(key);
    QSignalSpy activations(&beacon, &platform::InstanceBeacon::activationRequested);
    QVERIFY(beacon.listen());
    QVERIFY(platform::activateRunningInstance(key));
    QTRY_COMPARE(activations.count(), 1);
}

void TestSingleInstance::liveBeaconKeepsItsKey()
{
    const QString key = uniqueKey();
    platform::InstanceBeacon first(key);
    QSignalSpy activations(&first, &platform::InstanceBeacon::activationRequested);
    QVERIFY(first.listen());

    platform::InstanceBeacon second(key);
    QVERIFY(!second.listen());
    QVERIFY(!second.isListening());

    QVERIFY(platform::activateRunningInstance(key));
    QTRY_COMPARE(activations.count(), 1);
}

// QTEST_GUILESS_MAIN plus a holder mode, in which this executable serves as the other process of the tests.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && (arguments.at(1) == HoldMutexArgument || arguments.at(1) == HoldBeaconArgument))
        return runHolder(arguments.at(1), arguments.at(2));
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
