#include "app/status_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

// A part of the strip: its text cut with "…" where the strip is too narrow; the whole text is in its tooltip.
class StatusStrip::PartLabel : public QWidget
{
public:
    PartLabel(const QString &name, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(name);
        setAccessibleName(u"Status "_s + name.mid(name.indexOf(u'_') + 1));
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    void set(const StationStatus::Part &part)
    {
        if (part == m_part)
            return;
        // A text of another length asks the strip for another width.
        const bool otherLength = part.text.size() != m_part.text.size();
        m_part = part;
        if (otherLength)
            updateGeometry();
        setToolTip(part.text + u'\n' + part.toolTip);
        setAccessibleDescription(part.text + u". "_s + part.toolTip);
        update();
    }
    const StationStatus::Part &part() const { return m_part; }
    // The dot, its margins and the text.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_part.text) + 22, 16}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor background = StatusStrip::colour(m_part.level);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background.lighter(170));
        painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 3, 3);
        painter.setBrush(background);
        const int dot = qMin(8, height() - 6);
        painter.drawEllipse(QRect(4, (height() - dot) / 2, dot, dot));
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect textArea = rect().adjusted(dot + 8, 0, -3, 0);
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(m_part.text, Qt::ElideRight, textArea.width()));
    }

private:
    StationStatus::Part m_part;
};

StatusStrip::StatusStrip(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"status_strip"_s);
    setAccessibleName(u"Status"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    const char *names[] = {"status_Server", "status_Echtzeit", "status_Drucker", "status_Waage"};
    for (int i = 0; i < 4; ++i) {
        m_parts[i] = new PartLabel(QString::fromLatin1(names[i]), this);
        // Each part as wide as its text; the printers' part, which says the most when something is wrong, takes the
        // rest.
        layout->addWidget(m_parts[i], i == 2 ? 1 : 0);
        if (i == 2)
            m_parts[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
}

void StatusStrip::display(const StationStatus &status)
{
    m_parts[0]->set(status.backOffice());
    m_parts[1]->set(status.link());
    m_parts[2]->set(status.printers());
    m_parts[3]->set(status.scale());
}

QColor StatusStrip::colour(StationStatus::Level level)
{
    switch (level) {
    case StationStatus::Level::Good: return {0x2e, 0x7d, 0x32};
    case StationStatus::Level::Warning: return {0xf9, 0xa8, 0x25};
    case StationStatus::Level::Bad: return {0xc6, 0x28, 0x28};
    case StationStatus::Level::Off: break;
    }
    return {0x9e, 0x9e, 0x9e};
}
