#pragma once

#include <QString>

// The main window's title: "Morvex Connector <version>", followed by the mark of a special run, e.g.
// "Morvex Connector v1.99u14 (Demo)", so that such a run is never mistaken for the workstation's real one.
QString mainWindowTitle(const QString &versionLabel);

// Set before the main window starts; empty (the default) for an ordinary run.
void setMainWindowTitleMark(const QString &mark);
