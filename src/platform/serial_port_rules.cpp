#include "platform/serial_port_rules.h"

#include <algorithm>

namespace platform {

namespace {

wchar_t asciiUpper(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool equalIgnoringAsciiCase(wchar_t a, wchar_t b)
{
    return asciiUpper(a) == asciiUpper(b);
}

bool startsWithIgnoringCase(const std::wstring &text, const std::wstring &prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), equalIgnoringAsciiCase);
}

bool containsIgnoringCase(const std::wstring &text, const std::wstring &part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(), equalIgnoringAsciiCase) != text.end();
}

// The characters Unicode calls white space (those QString::trimmed() removes).
bool isSpace(wchar_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::wstring trimmed(const std::wstring &text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return first < last ? std::wstring(first, last) : std::wstring();
}

} // namespace

std::vector<std::wstring> serialPortNamesFromValues(const std::vector<SerialCommValue> &values)
{
    std::vector<std::wstring> names;
    for (const SerialCommValue &value : values) {
        // The test for "COM" comes before the trimming: data with a leading blank is no port name.
        if (startsWithIgnoringCase(value.data, L"COM") && containsIgnoringCase(value.name, L"DEVICE"))
            names.push_back(trimmed(value.data));
    }
    // Text order without regard to letter case, as the list box shows them.
    std::sort(names.begin(), names.end(), [](const std::wstring &a, const std::wstring &b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](wchar_t x, wchar_t y) { return asciiUpper(x) < asciiUpper(y); });
    });
    return names;
}

} // namespace platform
