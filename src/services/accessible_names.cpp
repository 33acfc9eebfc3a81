/*
 * Derives accessible names from visible captions. Both naming functions clean the text through
 * nameOfCaption. The pass over a whole form goes through labels and their buddies, then through
 * tab pages, and fills only empty names.
 */
#include "services/accessible_names.h"

#include <QLabel>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace accessibility {

QString nameOfCaption(const QString &caption)
{
    QString name;
    name.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) != u'&') {
            name += caption.at(i);
            continue;
        }
        // "&&" is a written ampersand; a single '&' only marks the mnemonic.
        if (i + 1 < caption.size() && caption.at(i + 1) == u'&') {
            name += u'&';
            ++i;
        }
    }
    // Trimming first exposes a colon followed by blanks, and trimming again drops blanks before
    // it: "&Name : " gives "Name".
    name = name.trimmed();
    if (name.endsWith(u':'))
        name.chop(1);
    return name.trimmed();
}

void nameAfterCaption(const QLabel *caption)
{
    // Replaces a name already set, so a changed caption takes effect.
    if (QWidget *input = caption->buddy())
        input->setAccessibleName(nameOfCaption(caption->text()));
}

void nameAfterCaptions(QWidget *form)
{
    for (const QLabel *caption : form->findChildren<QLabel *>()) {
        const QWidget *input = caption->buddy();
        // If two labels share an input, the first that yields a non-empty name wins.
        if (input && input->accessibleName().isEmpty())
            nameAfterCaption(caption);
    }
    for (const QTabWidget *tabs : form->findChildren<QTabWidget *>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            QWidget *page = tabs->widget(i);
            if (page->accessibleName().isEmpty())
                page->setAccessibleName(nameOfCaption(tabs->tabText(i)));
        }
    }
}

} // namespace accessibility
