// List addresses with server-provided names and user-typed filter values in their query.
#include "fuzz_support.h"

#include "server/url_encoding.h"

using namespace Qt::StringLiterals;

namespace {

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

void checkEncoding(const QString &url)
{
    const QString encoded = encodeListUrl(url);
    const qsizetype queryStart = url.indexOf(u'?');
    if (queryStart < 0) {
        FUZZ_CHECK(encoded == url);
        return;
    }
    // The address before the query is kept as it is.
    FUZZ_CHECK(encoded.left(queryStart + 1) == url.left(queryStart + 1));
    const QString query = encoded.mid(queryStart + 1);
    for (qsizetype i = 0; i < query.size(); ++i) {
        const QChar c = query.at(i);
        FUZZ_CHECK(c.unicode() > 32 && c.unicode() < 127);
        FUZZ_CHECK(!QStringView(u"*<>#{}|\\^[]\"`").contains(c));
        if (c == u'%')
            FUZZ_CHECK(i + 2 < query.size() && isHex(query.at(i + 1)) && isHex(query.at(i + 2)));
    }
    // An encoded address is left as it is.
    FUZZ_CHECK(encodeListUrl(encoded) == encoded);
    // Without escapes of its own, the query decodes back to its UTF-8 bytes.
    const QString original = url.mid(queryStart + 1);
    if (!original.contains(u'%'))
        FUZZ_CHECK(QByteArray::fromPercentEncoding(query.toLatin1()) == original.toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::forEachDecoding(fuzz::bytes(data, size), [](const QString &text, fuzz::Decoding) {
        checkEncoding(text);
        // The list address as the program builds it, with the text as a query value.
        checkEncoding(u"https://shop.morvex.de/admin/?mtl=api&do=list&op="_s + text);
    });
    return 0;
}
