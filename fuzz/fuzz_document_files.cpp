// Document names and date-range list answers, which become file names.
#include "fuzz_support.h"

#include "documents/document_files.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

void checkName(const QString &name)
{
    if (!isSafeDocumentName(name))
        return;
    FUZZ_CHECK(!name.isEmpty());
    FUZZ_CHECK(name != u"." && name != u"..");
    FUZZ_CHECK(!name.contains(u".."));
    for (const QChar c : name) {
        FUZZ_CHECK(c.unicode() >= 32 && c.unicode() != 127);
        FUZZ_CHECK(!QStringView(u"/\\:*?\"<>|").contains(c));
    }
    // Joined to its folder, the name stays a file directly inside it.
    const QString folder = u"/srv/morvex/Rechnungen"_s;
    const QString path = QDir::cleanPath(folder + u'/' + name);
    FUZZ_CHECK(path.startsWith(QString(folder + u'/')));
    FUZZ_CHECK(!path.mid(folder.size() + 1).contains(u'/'));
}

void checkDateRangeList(const QString &body, fuzz::Decoding decoding)
{
    const QList<DateRangeLine> lines = parseDateRangeList(body);
    // Qt's regular expressions match nothing in invalid UTF-16, so lines split only in text the
    // program can read from a server.
    if (decoding == fuzz::Decoding::RawUtf16)
        return;
    FUZZ_CHECK(lines.size() <= body.count(u','));
    for (const DateRangeLine &line : lines) {
        FUZZ_CHECK(!line.name.contains(u','));
        for (const QString &field : {line.name, line.label})
            FUZZ_CHECK(!field.contains(u'\r') && !field.contains(u'\n'));
        FUZZ_CHECK(body.contains(QString(line.name + u',' + line.label)));
        checkName(line.name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::forEachDecoding(fuzz::bytes(data, size), [](const QString &text, fuzz::Decoding decoding) {
        checkName(text);
        checkDateRangeList(text, decoding);
    });
    return 0;
}
