#include "documents/document_folders.h"

using namespace Qt::StringLiterals;

namespace {
struct Item
{
    const char16_t *caption;
    const char16_t *folder;
};
constexpr Item kItems[] = {
    {u"Rechnungen", u"Rechnungen"},
    {u"Lieferscheine", u"Lieferscheine"},
    {u"Mahnungen", u"Mahnungen"},
    {u"Versandlabels", u"Versandlabel"},
    {u"Gutschriften", u"Gutschriften"},
    {u"Etiketten", u"Etiketten"},
    {u"Logs", u"Logs"},
};
} // namespace

QStringList documentFolderItems()
{
    QStringList captions;
    for (const Item &item : kItems)
        captions << QString::fromUtf16(item.caption);
    return captions;
}

QString documentFolderForItem(int index)
{
    if (index < 0 || index >= int(std::size(kItems)))
        return {};
    return QString::fromUtf16(kItems[index].folder);
}
