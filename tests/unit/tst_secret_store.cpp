/*
 * Encrypts and decrypts secrets with a key file in a temporary data folder, and checks that a
 * damaged blob or key gives an error and no plain text. initTestCase redirects the data folder
 * before anything touches the key. init then deletes the key file before each test and each data
 * row, so the first protectSecret call of a test has to create a new one. The failure tests first
 * make a valid blob, then change the blob or the key file on disk, and only then call
 * unprotectSecret.
 */
#include "platform/secret_store.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <random>

using namespace Qt::StringLiterals;

using platform::protectSecret;
using platform::unprotectSecret;

class TestSecretStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void roundTrip_data();
    void roundTrip();
    void nonceMakesEveryBlobDifferent();
    void keyFileIsPrivate();
    void tamperedBlobIsRejected_data();
    void tamperedBlobIsRejected();
    void truncatedBlobIsRejected_data();
    void truncatedBlobIsRejected();
    void missingKeyIsReported();
    void replacedKeyIsRejected_data();
    void replacedKeyIsRejected();

private:
    static QString keyFilePath();
    static QByteArray protect(const QByteArray &plain);

    // Lives as long as the test object, so the folder and the key in it are removed only after the
    // last test.
    QTemporaryDir m_dataHome;
};

void TestSecretStore::initTestCase()
{
    // An invalid temporary folder has an empty path, and an empty XDG_DATA_HOME would lead back to
    // the user's own data folder.
    QVERIFY(m_dataHome.isValid());
    // The store follows the user's data folder; a private one keeps the real key out of reach however we are run.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
    // If the redirection did not take effect, the run ends here, before init can delete a key file
    // in the wrong place.
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), m_dataHome.path());
}

void TestSecretStore::init()
{
    // The result is ignored because the file is often not there, as before the first test.
    QFile::remove(keyFilePath());
}

QString TestSecretStore::keyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/morvex-connector/password.key"_s;
}

// Turns a failure into an empty array plus a warning in the log. Callers can test for isEmpty,
// since a real blob has at least 29 bytes even for an empty secret: version byte, 12 bytes of
// nonce and 16 of tag.
QByteArray TestSecretStore::protect(const QByteArray &plain)
{
    QString error;
    const std::optional<QByteArray> blob = protectSecret(plain, &error);
    if (!blob)
        qWarning("protectSecret failed: %s", qPrintable(error));
    return blob.value_or(QByteArray());
}

void TestSecretStore::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");

    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 generator(4711);
    QByteArray twoKilobytes(2048, Qt::Uninitialized);
    for (char &c : twoKilobytes)
        c = static_cast<char>(generator());

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ascii") << QByteArrayLiteral("Lager-Passwort 2024!");
    QTest::newRow("umlauts in UTF-8") << u"Größe äöü ÄÖÜ ß"_s.toUtf8();
    QTest::newRow("2 KB of any bytes") << twoKilobytes;
}

void TestSecretStore::roundTrip()
{
    QFETCH(QByteArray, plain);

    // Starts with text so that the check for an empty error shows that success clears it.
    QString error = u"untouched"_s;
    const std::optional<QByteArray> blob = protectSecret(plain, &error);
    QVERIFY2(blob.has_value(), qPrintable(error));
    QVERIFY(error.isEmpty());

    const platform::UnprotectResult result = unprotectSecret(*blob);
    QVERIFY2(result.plain.has_value(), qPrintable(result.error));
    QCOMPARE(*result.plain, plain);
    QVERIFY(result.error.isEmpty());
}

void TestSecretStore::nonceMakesEveryBlobDifferent()
{
    const QByteArray plain = QByteArrayLiteral("geheimes-Passwort");
    const QByteArray first = protect(plain);
    // The key file from the first call is still there, so both blobs use the same key and the
    // difference must come from the nonce.
    const QByteArray second = protect(plain);
    QVERIFY(!first.isEmpty());
    QVERIFY(!second.isEmpty());

    QVERIFY(first != second);
    QVERIFY(!first.contains(plain));
    QVERIFY(!second.contains(plain));
    // value_or turns a failed decryption into an empty array, which fails the comparison instead
    // of reading an empty optional.
    QCOMPARE(unprotectSecret(first).plain.value_or(QByteArray()), plain);
    QCOMPARE(unprotectSecret(second).plain.value_or(QByteArray()), plain);
}

void TestSecretStore::keyFileIsPrivate()
{
    // Makes sure that the file examined below was created by this test's protect call, with the
    // rights given to a new key.
    QVERIFY(!QFile::exists(keyFilePath()));
    QVERIFY(!protect(QByteArrayLiteral("x")).isEmpty());

    QFile key(keyFilePath());
    QVERIFY(key.exists());
    QCOMPARE(key.size(), qint64(32));
    // For a file of the current user Qt reports the owner's rights a second time as the User
    // flags, so mode 0600 shows as these four.
    QCOMPARE(key.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    const QFile::Permissions folder = QFile::permissions(QFileInfo(key).absolutePath());
    QVERIFY(!(folder & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup)));
    QVERIFY(!(folder & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther)));
}

void TestSecretStore::tamperedBlobIsRejected_data()
{
    QTest::addColumn<int>("offset"); // of the changed byte; negative counts from the end

    QTest::newRow("version byte") << 0;
    QTest::newRow("nonce") << 5;
    // With 22 plain bytes the ciphertext fills offsets 13 to 34, so 15 is its third byte; the
    // nonce takes 1 to 12 and the tag 35 to 50.
    QTest::newRow("ciphertext") << 15;
    QTest::newRow("tag") << -1;
}

void TestSecretStore::tamperedBlobIsRejected()
{
    QFETCH(int, offset);

    QByteArray blob = protect(QByteArrayLiteral("Passwort-fuer-den-Test"));
    QVERIFY(!blob.isEmpty());
    // For the tag row -1 becomes 51 - 1 = 50, the last byte.
    const qsizetype index = offset < 0 ? blob.size() + offset : offset;
    // Flipping a bit changes the byte whatever its value was; a fixed value could happen to be
    // there already.
    blob[index] = static_cast<char>(blob.at(index) ^ 0x01);

    const platform::UnprotectResult result = unprotectSecret(blob);
    QVERIFY(!result.plain.has_value());
    QVERIFY(!result.error.isEmpty());
    // The secret begins with this word, so the message must not repeat any decrypted text.
    QVERIFY(!result.error.contains(u"Passwort"_s));
}

void TestSecretStore::truncatedBlobIsRejected_data()
{
    QTest::addColumn<int>("keep"); // bytes kept from the start; negative: bytes dropped from the end

    QTest::newRow("empty") << 0;
    QTest::newRow("version and nonce only") << 13;
    // One byte less than the 29 that version byte, nonce and tag need together, so there is no
    // room for a complete tag.
    QTest::newRow("shorter than header and tag") << 28;
    QTest::newRow("last byte missing") << -1;
}

void TestSecretStore::truncatedBlobIsRejected()
{
    QFETCH(int, keep);

    QByteArray blob = protect(QByteArrayLiteral("Passwort-fuer-den-Test"));
    // Version byte, nonce, one byte per plain byte, tag.
    QCOMPARE(blob.size(), qsizetype(1 + 12 + 22 + 16));
    blob.truncate(keep < 0 ? blob.size() + keep : keep);

    const platform::UnprotectResult result = unprotectSecret(blob);
    QVERIFY(!result.plain.has_value());
    QVERIFY(!result.error.isEmpty());
}

void TestSecretStore::missingKeyIsReported()
{
    const QByteArray blob = protect(QByteArrayLiteral("Passwort"));
    QVERIFY(!blob.isEmpty());
    // The key was created by the protect call above, so a failing removal would mean that the test
    // looks in the wrong place.
    QVERIFY(QFile::remove(keyFilePath()));

    const platform::UnprotectResult result = unprotectSecret(blob);
    QVERIFY(!result.plain.has_value());
    QCOMPARE(result.error, u"key file missing"_s);
    // Reading must never create a key: a new one could not open anything stored before.
    QVERIFY(!QFile::exists(keyFilePath()));
}

void TestSecretStore::replacedKeyIsRejected_data()
{
    QTest::addColumn<int>("keySize");
    QTest::addColumn<QString>("expectedError");

    // 32 bytes is the right size, so this key is accepted as a file and fails only at
    // authentication. The other sizes must be told apart by their own message.
    QTest::newRow("key of another account") << 32 << u"authentication failed (file from another account?)"_s;
    QTest::newRow("key file cut short") << 16 << u"key file damaged (wrong size)"_s;
    QTest::newRow("key file too long") << 33 << u"key file damaged (wrong size)"_s;
}

void TestSecretStore::replacedKeyIsRejected()
{
    QFETCH(int, keySize);
    QFETCH(QString, expectedError);

    const QByteArray blob = protect(QByteArrayLiteral("Passwort"));
    QVERIFY(!blob.isEmpty());

    std::random_device entropy;
    QByteArray otherKey(keySize, Qt::Uninitialized);
    for (char &c : otherKey)
        c = static_cast<char>(entropy());
    QFile key(keyFilePath());
    // Truncate matters for the 16-byte row: the old 32-byte key must not keep its second half.
    QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(key.write(otherKey), qint64(keySize));
    // Closing flushes the buffered bytes, so unprotectSecret reads the complete new key.
    key.close();

    const platform::UnprotectResult result = unprotectSecret(blob);
    QVERIFY(!result.plain.has_value());
    QCOMPARE(result.error, expectedError);
}

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secret_store.moc"
