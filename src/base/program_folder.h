#pragma once

#include <QString>

// The folder every relative file name of the program is taken from: the executable's
// folder, or the one given with --program-folder. Never the working directory.
class ProgramFolder
{
public:
    static QString path();
    static void set(const QString &folder);
    static QString filePath(const QString &relative);
};
