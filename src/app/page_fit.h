#pragma once

#include <QList>
#include <QSize>

class QWidget;

// Lets pages laid out at fixed positions follow the window: each page's controls move into a scroll area, which
// scrolls when the window is smaller than the page was designed for. When the window is larger, a page's main pane or
// list (its largest scrolling control) takes the extra room, and the controls below it or to its right move with its
// edges, by as much as the window (`designWindow` at its design size) has grown. Object names, positions at the
// design size and the window's tab order stay as they were.
void fitPagesToWindow(const QList<QWidget *> &pages, QSize designWindow);
