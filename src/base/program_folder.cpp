#include "base/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace {
QString &overrideFolder()
{
    static QString folder;
    return folder;
}

// Where an installed copy's executable lives; a copy run from there keeps its files in the user's data folder
// even when it may write there (as root).
QString installedExecutableFolder()
{
#ifdef MORVEX_INSTALLED_BINDIR
    return QStringLiteral(MORVEX_INSTALLED_BINDIR);
#else
    return {};
#endif
}

bool sameFolder(const QString &a, const QString &b)
{
    return !a.isEmpty() && !b.isEmpty() && QDir::cleanPath(a) == QDir::cleanPath(b);
}
} // namespace

ProgramFolder::Choice ProgramFolder::choose(const QString &given, const QString &executableFolder,
                                            bool executableFolderWritable, const QString &installedFolder,
                                            const QString &userDataFolder)
{
    if (!given.isEmpty())
        return {QDir(given).absolutePath(), {}};
    const bool installed = sameFolder(executableFolder, installedFolder);
    if (executableFolderWritable && !installed)
        return {executableFolder, {}};
    const QString folder = QDir(userDataFolder).filePath(u"morvex-connector"_s);
    const QString why = installed ? u"ist der Ordner der installierten Programme"_s : u"ist nicht beschreibbar"_s;
    return {folder,
            u"Programmordner: "_s + QDir::toNativeSeparators(folder) + u" (der Ordner des Programms "_s
                + QDir::toNativeSeparators(executableFolder) + u' ' + why + u')'};
}

ProgramFolder::Choice ProgramFolder::resolve(const QString &given)
{
    const QString executableFolder = QCoreApplication::applicationDirPath();
#ifdef Q_OS_WIN
    // On Windows the program folder stays the executable's: Ghostscript and gsprint are looked up in it.
    const bool writable = true;
#else
    const bool writable = given.isEmpty() && isWritable(executableFolder);
#endif
    Choice choice = choose(given, executableFolder, writable, installedExecutableFolder(),
                           QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QDir().mkpath(choice.path);
    set(choice.path);
    return choice;
}

bool ProgramFolder::isWritable(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(QDir(folder).filePath(u".schreibtest-XXXXXX"_s));
    return probe.open();
}

QString ProgramFolder::path()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    return QCoreApplication::applicationDirPath();
}

void ProgramFolder::set(const QString &folder)
{
    overrideFolder() = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
}

QString ProgramFolder::filePath(const QString &relative)
{
    return QDir(path()).filePath(relative);
}
