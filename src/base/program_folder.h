#pragma once

#include <QString>

// The folder every relative file name of the program is taken from. Never the working directory.
class ProgramFolder
{
public:
    // How the folder was chosen at start-up.
    struct Choice
    {
        QString path;
        // For the log, once: why the folder is not the executable's; empty when it is, or when it was given.
        QString note;
    };

    // The rule: the folder given on the command line; else the executable's folder when files can be created in
    // it and it is not the folder an installed copy lives in; else "morvex-connector" in the user's data folder.
    static Choice choose(const QString &given, const QString &executableFolder, bool executableFolderWritable,
                         const QString &installedFolder, const QString &userDataFolder);
    // choose() for this process: the executable's folder probed, the user's data folder from the environment
    // ($XDG_DATA_HOME, else ~/.local/share). Sets the folder and creates it. On Windows the executable's folder is
    // taken as it is.
    static Choice resolve(const QString &given);

    // Whether a file can be created in the folder (tried, not judged by permission bits: those mean nothing to
    // root, and a read-only mount shows writable bits).
    static bool isWritable(const QString &folder);

    static QString path();
    static void set(const QString &folder);
    static QString filePath(const QString &relative);
};
