// The login exchange's server content (session page, "X-Session" header) and the masking of
// session ids and passwords in log lines.
#include "fuzz_support.h"

#include "server/back_office.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace Qt::StringLiterals;

namespace {

bool isSessionIdCharacter(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z');
}

void checkExtraction(const QByteArray &page, const QByteArray &header)
{
    const backoffice::ExtractedSession session = backoffice::extractSessionId(page, header);
    if (session.fromPage) {
        FUZZ_CHECK(!session.id.isEmpty());
        for (const QChar c : session.id)
            FUZZ_CHECK(isSessionIdCharacter(c));
        FUZZ_CHECK(QString::fromUtf8(page).contains(QString(u"\"sid\" value=\"" + session.id + u'"')));
    } else {
        FUZZ_CHECK(session.id == QString::fromLatin1(header).chopped(header.isEmpty() ? 0 : 1));
    }
}

// Every password value of a masked line reads "***".
void checkPasswordHidden(const QString &masked)
{
    static const QString key = u"usr_pwd="_s;
    for (qsizetype at = masked.indexOf(key); at >= 0; at = masked.indexOf(key, at + 1))
        FUZZ_CHECK(QStringView(masked).mid(at + key.size()).startsWith(u"***"));
}

// A session id as the back office hands them out: letters and digits only.
QString sessionId(FuzzedDataProvider &provider)
{
    static constexpr char16_t kAlphabet[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
    QString id;
    const size_t length = provider.ConsumeIntegralInRange<size_t>(1, 40);
    for (size_t i = 0; i < length; ++i)
        id += QChar(kAlphabet[provider.ConsumeIntegralInRange<size_t>(0, 35)]);
    return id;
}

// Text around the ids: as the line would be read with either decoding.
QString text(FuzzedDataProvider &provider, bool latin1)
{
    const std::string bytes = provider.ConsumeRandomLengthString(512);
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return latin1 ? QString::fromLatin1(raw) : QString::fromUtf8(raw);
}

void checkMasking(FuzzedDataProvider &provider)
{
    const bool latin1 = provider.ConsumeBool();
    QStringList ids;
    const int idCount = provider.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < idCount; ++i)
        ids << sessionId(provider);
    // The line: pieces of text with the known ids (and pieces of them) in between.
    QString line;
    const int pieces = provider.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < pieces; ++i) {
        line += text(provider, latin1);
        if (!ids.isEmpty() && provider.ConsumeBool()) {
            const QString &id = ids.at(provider.ConsumeIntegralInRange<qsizetype>(0, ids.size() - 1));
            line += provider.ConsumeBool() ? id : id.left(provider.ConsumeIntegralInRange<qsizetype>(0, id.size()));
        }
    }
    const QString masked = backoffice::maskSecrets(line, ids);
    checkPasswordHidden(masked);
    for (const QString &id : ids) {
        FUZZ_CHECK(!masked.contains(id));
        FUZZ_CHECK(!backoffice::maskedSessionId(id).contains(id));
    }
    // Whatever the id list holds (empty ids, any characters), masking ends.
    ids << text(provider, latin1) << QString();
    backoffice::maskSecrets(line, ids);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = fuzz::bytes(data, size);
    // The whole input as the page, and split at its first NUL into page and header.
    checkExtraction(raw, raw);
    const qsizetype nul = raw.indexOf('\0');
    if (nul >= 0)
        checkExtraction(raw.left(nul), raw.mid(nul + 1));
    fuzz::forEachDecoding(raw, [](const QString &line, fuzz::Decoding decoding) {
        const QString masked = backoffice::maskSecrets(line, {});
        if (decoding != fuzz::Decoding::RawUtf16)
            checkPasswordHidden(masked);
    });
    FuzzedDataProvider provider(data, size);
    checkMasking(provider);
    return 0;
}
