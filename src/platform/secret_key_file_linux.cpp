#include "platform/secret_key_file_linux.h"

#include "platform/crypto_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring> // explicit_bzero
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

QString systemError(const QString &what, int errorCode)
{
    return what % u": "_s % qt_error_string(errorCode);
}

QString keyFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : base % u"/morvex-connector"_s;
}

enum class ReadStatus { Ok, Missing, Failed };

ReadStatus readKeyFile(const QString &path, SecretKey &key, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadStatus::Missing;
        *error = systemError(u"cannot open key file"_s, errno);
        return ReadStatus::Failed;
    }
    // One byte more than the key: a longer file is as damaged as a shorter one.
    std::array<unsigned char, SecretKey::Size + 1> buffer{};
    std::size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + total, buffer.size() - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    ::close(fd);
    const bool complete = total == SecretKey::Size;
    if (complete)
        std::copy_n(buffer.begin(), SecretKey::Size, key.data());
    explicit_bzero(buffer.data(), buffer.size());
    if (!complete) {
        *error = u"key file damaged (wrong size)"_s;
        return ReadStatus::Failed;
    }
    return ReadStatus::Ok;
}

bool ensureKeyFolder(const QString &folder, QString *error)
{
    if (!QDir().mkpath(QFileInfo(folder).absolutePath())) {
        *error = u"cannot create data folder"_s;
        return false;
    }
    // Created private from the start instead of tightening a folder that was briefly open to others.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        *error = systemError(u"cannot create key folder"_s, errno);
        return false;
    }
    return true;
}

bool writeAll(int fd, const unsigned char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

enum class CreateStatus { Created, AlreadyThere, Failed };

// The new key goes into a file beside the final name (mkstemp creates it with mode 0600) and is then linked into
// place: link() never replaces an existing file, so two copies starting at once cannot overwrite each other's key,
// and nobody ever sees a half-written key file.
CreateStatus createKeyFile(const QString &path, const SecretKey &key, QString *error)
{
    const QByteArray finalName = QFile::encodeName(path);
    QByteArray temporary = finalName + QByteArrayLiteral(".XXXXXX");
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(u"cannot create key file"_s, errno);
        return CreateStatus::Failed;
    }
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, key.data(), SecretKey::Size) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    const int linked = written ? ::link(temporary.constData(), finalName.constData()) : -1;
    const int linkErrno = errno;
    ::unlink(temporary.constData());
    if (!written) {
        *error = systemError(u"cannot write key file"_s, writeErrno);
        return CreateStatus::Failed;
    }
    if (linked == 0)
        return CreateStatus::Created;
    if (linkErrno == EEXIST)
        return CreateStatus::AlreadyThere;
    *error = systemError(u"cannot store key file"_s, linkErrno);
    return CreateStatus::Failed;
}

} // namespace

SecretKey::~SecretKey()
{
    explicit_bzero(m_bytes.data(), m_bytes.size());
}

QString secretKeyFilePath()
{
    const QString folder = keyFolder();
    return folder.isEmpty() ? QString() : folder % u"/password.key"_s;
}

bool loadSecretKey(SecretKey &key, QString *error)
{
    const QString path = secretKeyFilePath();
    if (path.isEmpty()) {
        *error = u"no data folder for the key file"_s;
        return false;
    }
    switch (readKeyFile(path, key, error)) {
    case ReadStatus::Ok: return true;
    case ReadStatus::Missing: *error = u"key file missing"_s; break;
    case ReadStatus::Failed: break;
    }
    return false;
}

bool loadOrCreateSecretKey(SecretKey &key, QString *error)
{
    const QString path = secretKeyFilePath();
    if (path.isEmpty()) {
        *error = u"no data folder for the key file"_s;
        return false;
    }
    const ReadStatus status = readKeyFile(path, key, error);
    if (status != ReadStatus::Missing)
        return status == ReadStatus::Ok;
    if (!ensureKeyFolder(keyFolder(), error))
        return false;
    // The caller has loaded the library (protectSecret).
    if (cryptoLibrary()->RAND_bytes(key.data(), SecretKey::Size) != 1) {
        *error = u"random number generator failed"_s;
        return false;
    }
    switch (createKeyFile(path, key, error)) {
    case CreateStatus::Created: return true;
    case CreateStatus::AlreadyThere:
        // Another copy won the race; its key is the one every blob must use.
        return loadSecretKey(key, error);
    case CreateStatus::Failed: break;
    }
    return false;
}

} // namespace platform
