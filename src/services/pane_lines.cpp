/*
 * Collects lines per pane and hands each pane its batch as one append when a single-shot timer
 * fires or flush() is called.
 */
#include "services/pane_lines.h"

#include <QPlainTextEdit>

#include <algorithm>

PaneLines::PaneLines(QObject *parent)
    : QObject(parent)
{
    m_show.setSingleShot(true);
    m_show.setInterval(kShowEveryMs);
    connect(&m_show, &QTimer::timeout, this, &PaneLines::flush);
}

void PaneLines::add(QPlainTextEdit *pane, const QString &line)
{
    auto waiting
        = std::find_if(m_waiting.begin(), m_waiting.end(), [pane](const Waiting &w) { return w.pane == pane; });
    if (waiting == m_waiting.end())
        m_waiting.push_back({pane, {line}});
    else
        waiting->lines.append(line);
    // A running timer is not restarted, otherwise a steady stream of lines would keep putting off
    // the display.
    if (!m_show.isActive())
        m_show.start();
}

void PaneLines::flush()
{
    m_show.stop();
    std::vector<Waiting> waiting;
    // Emptying the member first means a line added during the appends starts a new batch and
    // cannot disturb this loop.
    waiting.swap(m_waiting);
    for (const Waiting &w : waiting) {
        // One append of several lines makes as many paragraphs, laid out and scrolled to once.
        if (w.pane)
            w.pane->appendPlainText(w.lines.join(u'\n'));
    }
}

void PaneLines::drop(QPlainTextEdit *pane)
{
    std::erase_if(m_waiting, [pane](const Waiting &w) { return w.pane == pane; });
}
