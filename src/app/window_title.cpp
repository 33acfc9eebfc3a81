#include "app/window_title.h"

using namespace Qt::StringLiterals;

namespace {
QString &titleMark()
{
    static QString mark;
    return mark;
}
} // namespace

QString mainWindowTitle(const QString &versionLabel)
{
    const QString title = u"Morvex Connector "_s + versionLabel;
    return titleMark().isEmpty() ? title : title + u" ("_s + titleMark() + u')';
}

void setMainWindowTitleMark(const QString &mark)
{
    titleMark() = mark;
}
