#pragma once

#include <QList>
#include <QTimer>
#include <QWidget>

#include "ui_tform1.h"

// The red alert window: always on top, hides itself five seconds after it was shown.
// A message that comes while it shows is added below the others and the five seconds start again, so no alert is
// lost; each message may carry its cause in plain words, shown beneath it.
class TForm1 : public QWidget, private Ui::AlertForm
{
    Q_OBJECT
    Q_PROPERTY(bool FormVisibile READ GetVisible WRITE visible_me)
    Q_PROPERTY(QString Meldungungen READ readText WRITE writeText)
    Q_PROPERTY(bool IsInUse MEMBER InUse)

public:
    explicit TForm1(QWidget *parent = nullptr);

    void visible_me(bool param);
    bool GetVisible() const;
    // The messages on screen, oldest first, one per line (without their causes).
    QString readText() const;
    void writeText(const QString &text);

    // Shows the message, or adds it to those on screen; returns its number, for release().
    int post(const QString &message, const QString &cause = QString());
    // The early hide of a caller that showed message `number`: only when no message came after it.
    void release(int number);
    // The number of the newest message posted (0 before the first).
    int newestNumber() const { return m_newest; }
    // What the message area shows, as plain text (messages and causes).
    QString shownText() const;

    bool InUse = false;
    QTimer *Timer1 = nullptr;

Q_SIGNALS:
    // Every message posted, for the desktop notification.
    void posted(const QString &message, const QString &cause);

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Entry
    {
        QString message;
        QString cause;
    };
    void Timer1Timer();
    // The messages without the `skipped` oldest, under a line that counts those and the ones no longer kept.
    QString entriesHtml(qsizetype skipped) const;
    // Lays the messages out in the largest type up to `largestPixels` that holds them.
    void render(int largestPixels);

    QList<Entry> m_entries;
    qsizetype m_earlier = 0; // messages of this showing that gave way to newer ones and are no longer kept
    int m_pixels = 0;        // the type the messages on screen are shown in
    int m_newest = 0;
};
