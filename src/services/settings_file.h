#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// The settings file, read and written the way the Windows profile API treats it, so that one
// file serves this program on every platform: section and key names ignore letter case, values
// are read as at most 2047 characters, a pair of surrounding quotes is dropped on reading, and
// the text is kept in the system's 8-bit code page with CR LF line ends.
//
// The file is read once by the constructor; writes collect in memory until save().
class IniFile
{
public:
    explicit IniFile(QString path);
    ~IniFile();
    IniFile(IniFile &&other) noexcept;
    IniFile &operator=(IniFile &&other) noexcept;
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    QString path() const;

    // Keys of an existing file that the reader could not take as they stand, as "Section/Key".
    struct Damage
    {
        QStringList lost; // their line (or their section's line) holds a zero byte: not read, and a save drops them
        QStringList undecodable; // their line holds bytes that are no text in the code page
    };
    Damage damage() const;

    QString readString(const QString &section, const QString &key, const QString &def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;

    // A section or key that exists in another letter case is updated under its existing spelling;
    // new sections and keys are appended in the order they are written.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeBool(const QString &section, const QString &key, bool value);
    void writeInteger(const QString &section, const QString &key, int value);

    // Replaces the file as a whole: the old file stays intact until the new one is complete.
    // On failure `error` receives the file's full native path.
    bool save(QString *error = nullptr);

private:
    struct Data;
    QString m_path;
    std::unique_ptr<Data> m_data;
};

// "MORVEX.ini" in the program folder.
QString settingsFilePath();

// Replaces the value of one key that stands in the file and leaves every other byte as it is
// (line ends, blank lines, comments, the order). Section and key names ignore letter case; the
// first matching key of the first matching section counts. False, with `error` set, when the
// key is not in the file or the file cannot be rewritten; the file then stays as it was.
bool rewriteIniValue(const QString &path, const QString &section, const QString &key, const QString &value,
                     QString *error = nullptr);
