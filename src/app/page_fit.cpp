#include "app/page_fit.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Keeps the controls of one page in place as its content widget is resized.
class PageStretch : public QObject
{
public:
    PageStretch(QWidget *content, QSize designSize, QSize designWindow)
        : QObject(content)
        , m_content(content)
        , m_designWindow(designWindow)
    {
        QWidget *largest = nullptr;
        for (QWidget *child : content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            m_design.append({child, child->geometry()});
            const auto *scrolling = qobject_cast<QAbstractScrollArea *>(child);
            if (scrolling && !child->isHidden() && (!largest || area(child->geometry()) > area(largest->geometry())))
                largest = child;
        }
        // A small list is no page's main pane: such a page keeps its design and scrolls when it must.
        if (largest && area(largest->geometry()) * 5 >= area(QRect(QPoint(), designSize)))
            m_stretch = largest;
        content->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_content && event->type() == QEvent::Resize)
            follow();
        return QObject::eventFilter(watched, event);
    }

private:
    static qint64 area(const QRect &rect) { return qint64(rect.width()) * rect.height(); }

    void follow()
    {
        if (!m_stretch)
            return;
        // What the window has beyond its design size; at the design size everything stands where it was designed.
        const QSize window = m_content->window()->size();
        const int dx = qMax(0, window.width() - m_designWindow.width());
        const int dy = qMax(0, window.height() - m_designWindow.height());
        QRect pane;
        for (const auto &[child, place] : m_design)
            if (child == m_stretch)
                pane = place;
        for (const auto &[child, design] : m_design) {
            if (!child)
                continue;
            QRect place = design;
            if (child == m_stretch)
                place.adjust(0, 0, dx, dy);
            else if (place.top() > pane.bottom())
                place.translate(0, dy);
            else if (place.left() > pane.right())
                place.translate(dx, 0);
            child->setGeometry(place);
        }
    }

    QWidget *m_content;
    QSize m_designWindow;
    QPointer<QWidget> m_stretch;
    QList<QPair<QPointer<QWidget>, QRect>> m_design;
};

} // namespace

namespace {

void fitPage(QWidget *page, QSize designWindow)
{
    // A page with a layout of its own follows the window already.
    if (page->layout())
        return;
    const QList<QWidget *> controls = page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // Controls parked outside the page (as designed, never to be seen) do not widen it.
    const QRect designedPage(QPoint(), page->size());
    QRect bounds;
    for (const QWidget *control : controls)
        if (designedPage.intersects(control->geometry()))
            bounds |= control->geometry() & designedPage;

    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(page->objectName() + u"_scroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Tab goes from the tabs to the page's first control, not to the scroll area.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget;
    content->setObjectName(page->objectName() + u"_content"_s);
    const QSize designSize(bounds.right() + 1, bounds.bottom() + 1);
    content->setMinimumSize(designSize);
    for (QWidget *control : controls) {
        const QRect place = control->geometry();
        const bool hidden = control->isHidden();
        control->setParent(content);
        control->setGeometry(place);
        control->setHidden(hidden);
    }
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    new PageStretch(content, designSize, designWindow);
}

} // namespace

void fitPagesToWindow(const QList<QWidget *> &pages, QSize designWindow)
{
    if (pages.isEmpty())
        return;
    // Moving a control to another parent puts it at the end of the window's tab order: the order as it was is
    // noted first and set again after.
    QList<QWidget *> tabOrder;
    QWidget *const top = pages.first()->window();
    for (QWidget *next = top->nextInFocusChain(); next != top; next = next->nextInFocusChain())
        if (next->focusPolicy() & Qt::TabFocus)
            tabOrder << next;
    for (QWidget *page : pages)
        fitPage(page, designWindow);
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));
}
