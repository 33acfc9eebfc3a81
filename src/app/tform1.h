#pragma once

#include <QTimer>
#include <QWidget>

#include "ui_tform1.h"

// The red alert window: always on top, hides itself five seconds after it was shown.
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
    QString readText() const;
    void writeText(const QString &text);

    bool InUse = false;
    QTimer *Timer1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Timer1Timer();
};
