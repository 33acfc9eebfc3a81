#include "app/tform1.h"

#include "base/clock.h"

#include <QGuiApplication>
#include <QScreen>

TForm1::TForm1(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    setupUi(this);
    setFixedSize(570, 348);
    // Designer stores point sizes; the alert texts are sized in pixels.
    QFont title = Label1->font();
    title.setPixelSize(85);
    Label1->setFont(title);
    QFont message = Label2->font();
    message.setPixelSize(43);
    Label2->setFont(message);
    Timer1 = new QTimer(this);
    Timer1->setInterval(Clock::timerInterval(5000));
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

void TForm1::visible_me(bool param)
{
    setVisible(param);
    // Enabling a running timer must not restart it: a message stays at most five seconds.
    if (!Timer1->isActive())
        Timer1->start();
    repaint();
}

bool TForm1::GetVisible() const
{
    return isVisible();
}

QString TForm1::readText() const
{
    return Label2->text();
}

void TForm1::writeText(const QString &text)
{
    Label2->setText(text);
    repaint();
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + qRound((area.width() - width()) / 2.0),
             area.top() + qRound((area.height() - height()) / 2.0));
    }
}

void TForm1::Timer1Timer()
{
    hide();
    Timer1->stop();
    InUse = false;
    repaint();
}
