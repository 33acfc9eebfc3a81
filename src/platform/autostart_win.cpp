#include "platform/autostart.h"

#include <QDir>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

const QString kRunKey = u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"_s;
const QString kValueName = u"Morvex Connector"_s;

// A command line argument as the Windows runtime splits them: quoted, with inner quotes escaped.
QString commandArgument(const QString &argument)
{
    QString escaped = argument;
    escaped.replace(u'"', u"\\\""_s);
    return u'"' + escaped + u'"';
}

} // namespace

namespace platform {

QString sessionStartPlace()
{
    return kRunKey + u'\\' + kValueName;
}

bool startsWithSession()
{
    return QSettings(kRunKey, QSettings::NativeFormat).contains(kValueName);
}

QByteArray sessionDesktopEntry(const QString &, const QStringList &)
{
    return {};
}

bool setStartWithSession(bool enabled, const QString &program, const QStringList &arguments, QString *error)
{
    QSettings run(kRunKey, QSettings::NativeFormat);
    if (enabled) {
        QStringList command{commandArgument(QDir::toNativeSeparators(program))};
        for (const QString &argument : arguments)
            command << commandArgument(argument);
        run.setValue(kValueName, command.join(u' '));
    } else {
        run.remove(kValueName);
    }
    run.sync();
    if (run.status() == QSettings::NoError)
        return true;
    *error = u"Eintrag "_s + sessionStartPlace() + u" kann nicht geschrieben werden"_s;
    return false;
}

} // namespace platform
