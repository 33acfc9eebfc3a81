#include "services/settings_file.h"

#include "base/code_page.h"
#include "base/int_conversion.h"
#include "base/program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// Debian's packaging keeps the template bodies behind this switch and ships them in a library
// built against ICU; compiling them here keeps the file self-contained on every platform
// (upstream's header defines them unconditionally and ignores the switch).
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The profile API hands out at most this many characters of a value.
constexpr qsizetype MaxValueLength = 2047;

// SimpleIni ends lines with "\n" outside Windows, while the file carries CR LF on every platform,
// as the Windows profile API writes it. A lone "\n" becomes "\r\n", an existing "\r\n" stays.
class CrLfWriter : public CSimpleIniA::OutputWriter
{
public:
    explicit CrLfWriter(QByteArray &out)
        : m_out(out)
    {
    }

    void Write(const char *buf) override
    {
        for (const char *p = buf; *p; ++p) {
            if (*p == '\n' && m_last != '\r')
                m_out.append('\r');
            m_out.append(*p);
            m_last = *p;
        }
    }

private:
    QByteArray &m_out;
    char m_last = '\0';
};

// The file's lines as the reader takes them, and the keys it cannot take as they stand. A line
// that holds a zero byte is left out (the reader would stop the whole file there), and so are the
// keys under a section line that holds one; the rest of the file is read. Bytes that are no text
// in the code page are kept, and reading replaces them.
QByteArray readableLines(const QByteArray &bytes, IniFile::Damage &damage)
{
    QByteArray readable;
    readable.reserve(bytes.size());
    QString section;
    bool sectionLost = false;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const QByteArray raw = bytes.mid(start, end - start);
        // Names in the report without their zero bytes.
        const QByteArray line = QByteArray(raw).replace('\0', QByteArray()).trimmed();
        const bool zero = raw.contains('\0');
        const qsizetype equals = line.indexOf('=');
        bool keep = !zero;
        if (line.startsWith('[') && line.contains(']')) {
            section = codepage::decode(line.mid(1, line.indexOf(']') - 1).trimmed());
            sectionLost = zero;
        } else if (equals > 0 && !line.startsWith(';')) {
            const QString key = section + u'/' + codepage::decode(line.left(equals).trimmed());
            if (zero || sectionLost) {
                damage.lost << key;
                keep = false;
            } else if (!codepage::isText(line)) {
                damage.undecodable << key;
            }
        }
        if (keep)
            readable += raw;
        if (end < bytes.size())
            readable += '\n';
        start = end + 1;
    }
    return readable;
}

} // namespace

struct IniFile::Data
{
    CSimpleIniA ini;
    // Set when an existing file could not be read: saving would then drop every key it holds.
    bool unreadable = false;
    IniFile::Damage damage;
};

IniFile::IniFile(QString path)
    : m_path(std::move(path))
    , m_data(std::make_unique<Data>())
{
    CSimpleIniA &ini = m_data->ini;
    ini.SetUnicode(false);
    ini.SetSpaces(false);
    ini.SetQuotes(true);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);

    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_data->unreadable = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    const QByteArray readable = readableLines(bytes, m_data->damage);
    if (file.error() != QFileDevice::NoError
        || ini.LoadData(readable.constData(), static_cast<size_t>(readable.size())) < 0)
        m_data->unreadable = true;
}

IniFile::~IniFile() = default;
IniFile::IniFile(IniFile &&other) noexcept = default;
IniFile &IniFile::operator=(IniFile &&other) noexcept = default;

QString IniFile::path() const
{
    return m_path;
}

IniFile::Damage IniFile::damage() const
{
    return m_data->damage;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const char *value
        = m_data->ini.GetValue(codepage::encode(section).constData(), codepage::encode(key).constData(), nullptr);
    if (!value)
        return def;
    return codepage::decode(QByteArray(value)).left(MaxValueLength);
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    return profileBool(readString(section, key, QString()), def);
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    m_data->ini.SetValue(codepage::encode(section).constData(), codepage::encode(key).constData(),
                         codepage::encode(value).constData());
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? u"1"_s : u"0"_s);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

bool IniFile::save(QString *error)
{
    const auto fail = [this, error] {
        if (error)
            *error = QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath());
        return false;
    };

    if (m_data->unreadable)
        return fail();

    QByteArray bytes;
    CrLfWriter writer(bytes);
    // No byte-order mark: the file is 8-bit text.
    if (m_data->ini.Save(writer, false) < 0)
        return fail();

    QSaveFile file(m_path);
    // Unbuffered, so that a failing write is seen here and commit() never renames a short file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return fail();
    }
    if (!file.commit())
        return fail();
    return true;
}

QString settingsFilePath()
{
    return ProgramFolder::filePath(u"MORVEX.ini"_s);
}

bool rewriteIniValue(const QString &path, const QString &section, const QString &key, const QString &value,
                     QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()) + u": "_s + reason;
        return false;
    };
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    QByteArray bytes = in.readAll();
    in.close();

    const QByteArray wantedSection = codepage::encode(section).toLower();
    const QByteArray wantedKey = codepage::encode(key).toLower();
    bool inSection = false;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        qsizetype contentEnd = end;
        if (contentEnd > start && bytes.at(contentEnd - 1) == '\r')
            --contentEnd;
        const QByteArray line = bytes.mid(start, contentEnd - start).trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            inSection = line.mid(1, line.size() - 2).trimmed().toLower() == wantedSection;
        } else if (inSection) {
            const qsizetype equals = bytes.indexOf('=', start);
            if (equals >= 0 && equals < contentEnd
                && bytes.mid(start, equals - start).trimmed().toLower() == wantedKey) {
                bytes.replace(equals + 1, contentEnd - equals - 1, codepage::encode(value));
                QSaveFile out(path);
                if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || out.write(bytes) != bytes.size()) {
                    out.cancelWriting();
                    return fail(out.errorString());
                }
                return out.commit() || fail(out.errorString());
            }
        }
        start = end + 1;
    }
    return fail(u"Schlüssel "_s + key + u" fehlt"_s);
}
