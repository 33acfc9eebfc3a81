// Command strings and list answers through the delimited-text splitter.
#include "fuzz_support.h"

#include "server/delimited_text.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace Qt::StringLiterals;

namespace {

bool separates(QChar c, QChar delimiter)
{
    return c == delimiter || (c.unicode() >= 1 && c.unicode() <= 32);
}

// The text up to its first NUL, which ends it as it ends a C string.
QString upToNul(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

void checkSplit(const QString &text, QChar delimiter)
{
    const QStringList parts = splitDelimited(text, delimiter);
    const QString input = upToNul(text);
    qsizetype total = 0;
    for (const QString &part : parts) {
        FUZZ_CHECK(!part.contains(QChar(0)));
        total += part.size();
    }
    // Every character of a part comes from its own character of the input.
    FUZZ_CHECK(total <= input.size());
    if (!input.contains(u'"')) {
        // Without quotes the parts are exactly the input less its separators, in order.
        QString kept;
        for (const QChar c : input) {
            if (!separates(c, delimiter))
                kept += c;
        }
        FUZZ_CHECK(parts.join(QString()) == kept);
    }
}

void checkListBody(const QString &body)
{
    QStringList expected = splitDelimited(body, u'|');
    expected.removeAll(QString());
    const QStringList names = splitListBody(body);
    FUZZ_CHECK(names == expected);
    if (!upToNul(body).contains(u'"')) {
        for (const QString &name : names) {
            FUZZ_CHECK(!name.isEmpty());
            for (const QChar c : name)
                FUZZ_CHECK(!separates(c, u'|'));
        }
    }
}

void checkCommands(const QString &text)
{
    const QList<CommandItem> items = parseCommandString(text);
    FUZZ_CHECK(items.size() <= splitDelimited(text, u'|').size());
    if (!upToNul(text).contains(u'"')) {
        // Each item needs an "=" of its own when nothing is quoted.
        FUZZ_CHECK(items.size() <= text.count(u'='));
        for (const CommandItem &item : items) {
            for (const QChar c : QString(item.key + item.value))
                FUZZ_CHECK(!separates(c, u'|') && c != u'=');
        }
    }
}

// Key and value characters that need no quoting: none separates, none is "=" or a quote.
QString plainToken(FuzzedDataProvider &provider)
{
    QString token;
    const size_t length = provider.ConsumeIntegralInRange<size_t>(1, 12);
    for (size_t i = 0; i < length; ++i) {
        const char16_t u = provider.ConsumeIntegralInRange<char16_t>(33, 0xFFFF);
        if (u == u'|' || u == u'=' || u == u'"')
            continue;
        token += QChar(u);
    }
    return token.isEmpty() ? u"K"_s : token;
}

// A command string assembled from known items reads back as exactly those items.
void checkRoundTrip(FuzzedDataProvider &provider)
{
    QList<CommandItem> expected;
    QString text;
    const int count = provider.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; ++i) {
        const CommandItem item{plainToken(provider), plainToken(provider)};
        expected.append(item);
        const QString blanks(provider.ConsumeIntegralInRange(0, 2), u' ');
        text += blanks + item.key + u'=' + item.value + blanks;
        if (i + 1 < count || provider.ConsumeBool())
            text += u'|';
    }
    const QList<CommandItem> items = parseCommandString(text);
    FUZZ_CHECK(items.size() == expected.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        FUZZ_CHECK(items.at(i).key == expected.at(i).key && items.at(i).value == expected.at(i).value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::forEachDecoding(fuzz::bytes(data, size), [](const QString &text, fuzz::Decoding) {
        checkSplit(text, u'|');
        checkSplit(text, u'=');
        checkListBody(text);
        checkCommands(text);
    });
    FuzzedDataProvider provider(data, size);
    checkRoundTrip(provider);
    return 0;
}
