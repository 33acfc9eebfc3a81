#include "app/tform1.h"

#include "base/clock.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMessagePixels = 43;
// Below this a packer cannot read it at arm's length; older messages give way instead.
constexpr int kSmallestPixels = 16;
// More messages than the smallest type holds in the area; older ones are only counted, so that an outage that posts
// every few seconds for an hour neither grows the list nor slows every new message down.
constexpr qsizetype kEntriesKept = 20;

QString entryHtml(const QString &message, const QString &cause)
{
    QString html = u"<p style=\"margin-top:0; margin-bottom:4px\">"_s + message.toHtmlEscaped();
    if (!cause.isEmpty())
        html += u"<br><span style=\"font-size:small\">Grund: "_s + cause.toHtmlEscaped() + u"</span>"_s;
    return html + u"</p>"_s;
}

} // namespace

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
    message.setPixelSize(kMessagePixels);
    Label2->setFont(message);
    Label2->setTextFormat(Qt::RichText);
    Label2->setAccessibleName(u"Meldungstext"_s);
    m_entries = {{Label2->text(), QString()}};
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
    QStringList messages;
    for (const Entry &entry : m_entries)
        messages << entry.message;
    return messages.join(u'\n');
}

void TForm1::writeText(const QString &text)
{
    m_entries = {{text, QString()}};
    m_earlier = 0;
    render(kMessagePixels);
    repaint();
}

int TForm1::post(const QString &message, const QString &cause)
{
    ++m_newest;
    if (InUse && isVisible()) {
        m_entries.append({message, cause});
        if (m_entries.size() > kEntriesKept) {
            m_entries.removeFirst();
            ++m_earlier;
        }
        // More text than before: no larger type than the last one fits.
        render(m_pixels);
    } else {
        // Free, or hidden early by a caller that has not cleared it yet: the message starts a window of its own.
        m_entries = {{message, cause}};
        m_earlier = 0;
        render(kMessagePixels);
        setVisible(true);
    }
    InUse = true;
    // The newest message gets its full five seconds.
    Timer1->start();
    repaint();
    Q_EMIT posted(message, cause);
    return m_newest;
}

void TForm1::release(int number)
{
    if (number != m_newest)
        return;
    visible_me(false);
    InUse = false;
}

QString TForm1::shownText() const
{
    QTextDocument document;
    document.setHtml(Label2->text());
    return document.toPlainText();
}

QString TForm1::entriesHtml(qsizetype skipped) const
{
    QString html;
    if (const qsizetype earlier = m_earlier + skipped; earlier > 0)
        html += entryHtml(u"(+ "_s + QString::number(earlier) + u" frühere Meldungen, siehe Protokoll)"_s, {});
    for (qsizetype i = skipped; i < m_entries.size(); ++i)
        html += entryHtml(m_entries.at(i).message, m_entries.at(i).cause);
    return html;
}

void TForm1::render(int largestPixels)
{
    // The largest type at which every message fits the area; when even the smallest does not hold them all, the
    // oldest give way to a line that counts them (they stay in the panes and the log). Each try lays the text out,
    // which costs a millisecond and more: the sizes start where the last message left them, and the messages that
    // fit are searched by halves.
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setTextWidth(Label2->width());
    QFont font = Label2->font();
    const auto fits = [&](const QString &html, int pixels) {
        font.setPixelSize(pixels);
        document.setDefaultFont(font);
        document.setHtml(html);
        return document.size().height() <= Label2->height();
    };
    const auto show = [&](const QString &html, int pixels) {
        font.setPixelSize(pixels);
        Label2->setFont(font);
        Label2->setText(html);
        m_pixels = pixels;
    };
    const QString all = entriesHtml(0);
    for (int pixels = largestPixels; pixels >= kSmallestPixels; pixels -= 3) {
        if (fits(all, pixels))
            return show(all, pixels);
    }
    // The fewest oldest to leave out so that the rest fits: fewer left out, more text.
    qsizetype tooFew = 0;
    qsizetype enough = m_entries.size() - 1; // the newest alone, cut off where the area ends if it must be
    while (enough - tooFew > 1) {
        const qsizetype middle = (tooFew + enough) / 2;
        if (fits(entriesHtml(middle), kSmallestPixels))
            enough = middle;
        else
            tooFew = middle;
    }
    show(entriesHtml(enough), kSmallestPixels);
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
