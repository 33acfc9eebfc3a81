#pragma once

#include <QSize>

class QWidget;

// Lets a page laid out at fixed positions follow the window: its controls move into a scroll area, which scrolls
// when the window is smaller than the page was designed for. When the window is larger, the page's main pane or
// list (its largest scrolling control) takes the extra room, and the controls below it or to its right move with
// its edges, by as much as the window (`designWindow` at its design size) has grown. Object names and positions at the
// design size stay as they were.
void fitPageToWindow(QWidget *page, QSize designWindow);
