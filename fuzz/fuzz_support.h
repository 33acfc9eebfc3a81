#pragma once

// Helpers shared by the libFuzzer targets: the decodings under which the program reads server
// bytes, and an invariant check that stops the run with a message libFuzzer records as a crash.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

[[noreturn]] inline void fail(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "fuzz invariant failed: %s (%s:%d)\n", condition, file, line);
    std::abort();
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

enum class Decoding { Utf8, Latin1, RawUtf16 };

// Server answers are read as UTF-8; 8-bit texts (headers, the Windows code page) as Latin-1.
// Raw UTF-16 reaches what neither decoding produces, lone surrogates among them: the program
// itself never reads text that way.
template <typename Fn> void forEachDecoding(const QByteArray &raw, Fn &&fn)
{
    fn(QString::fromUtf8(raw), Decoding::Utf8);
    fn(QString::fromLatin1(raw), Decoding::Latin1);
    QString utf16(raw.size() / 2, Qt::Uninitialized);
    std::memcpy(utf16.data(), raw.constData(), static_cast<size_t>(utf16.size()) * sizeof(QChar));
    fn(utf16, Decoding::RawUtf16);
}

} // namespace fuzz

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::fuzz::fail(#condition, __FILE__, __LINE__);                                                              \
    } while (false)
