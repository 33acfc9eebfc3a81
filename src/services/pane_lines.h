#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <vector>

class QPlainTextEdit;

// Lines for the log panes, shown together at most every kShowEveryMs: a burst of lines (a thousand documents fetched
// in a row) costs one layout, scroll and paint of each pane per batch instead of one per line, and no eye reads
// faster. Lines keep their order within a pane; they show when the time is up, or when flush() is called.
class PaneLines : public QObject
{
    Q_OBJECT

public:
    static constexpr int kShowEveryMs = 50;
    // The most lines a pane keeps; older ones leave it (the log file keeps them all). A pane that kept every line of
    // a busy day would hold tens of megabytes by the evening.
    static constexpr int kLinesKept = 5000;

    explicit PaneLines(QObject *parent = nullptr);

    void add(QPlainTextEdit *pane, const QString &line);
    // Shows every waiting line now.
    void flush();
    // Forgets the lines still waiting for the pane, for a pane about to be emptied.
    void drop(QPlainTextEdit *pane);

private:
    struct Waiting
    {
        QPointer<QPlainTextEdit> pane;
        QStringList lines;
    };
    std::vector<Waiting> m_waiting;
    QTimer m_show;
};
