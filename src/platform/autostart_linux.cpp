#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + u"/autostart/de.morvex.Connector.desktop"_s;
}

// One argument of Exec: quoted when it holds a reserved character; inside quotes `"`, `` ` ``, `$` and `\` are
// escaped, and every "%" is doubled (field codes).
QString execArgument(const QString &argument)
{
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`="_s;
    QString escaped = argument;
    escaped.replace(u'%', u"%%"_s);
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    if (!quote)
        return escaped;
    QString quoted;
    for (const QChar c : std::as_const(escaped)) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

// The value of a key in a desktop entry: a backslash written as "\\" (the general escape rule, applied after the
// Exec quoting).
QString entryValue(const QString &value)
{
    QString escaped = value;
    escaped.replace(u'\\', u"\\\\"_s);
    return escaped;
}

} // namespace

namespace platform {

QString sessionStartPlace()
{
    return QDir::toNativeSeparators(entryPath());
}

bool startsWithSession()
{
    return QFile::exists(entryPath());
}

QByteArray sessionDesktopEntry(const QString &program, const QStringList &arguments)
{
    QStringList exec{execArgument(program)};
    for (const QString &argument : arguments)
        exec << execArgument(argument);
    const QString text = u"[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Morvex Connector\n"
                         "Comment=Verbindet den Packtisch mit der Warenwirtschaft\n"
                         "Icon=de.morvex.Connector\n"_s
        + u"Exec="_s + entryValue(exec.join(u' ')) + u"\n"_s + u"Terminal=false\nX-GNOME-Autostart-enabled=true\n"_s;
    return text.toUtf8();
}

bool setStartWithSession(bool enabled, const QString &program, const QStringList &arguments, QString *error)
{
    const QString path = entryPath();
    if (!enabled) {
        if (!QFile::exists(path) || QFile::remove(path))
            return true;
        *error = u"Datei "_s + QDir::toNativeSeparators(path) + u" kann nicht gelöscht werden"_s;
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = u"Ordner "_s + QDir::toNativeSeparators(QFileInfo(path).absolutePath())
            + u" kann nicht angelegt werden"_s;
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(sessionDesktopEntry(program, arguments)) < 0 || !file.commit()) {
        *error
            = u"Datei "_s + QDir::toNativeSeparators(path) + u" kann nicht geschrieben werden: "_s + file.errorString();
        return false;
    }
    return true;
}

} // namespace platform
