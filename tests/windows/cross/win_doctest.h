#pragma once

// doctest for the Windows tests, with wide strings shown as UTF-8 in failure messages.
#include "test_support.h"

#include <doctest.h>

namespace doctest {
template <> struct StringMaker<std::wstring>
{
    static String convert(const std::wstring &text)
    {
        std::string quoted = "\"";
        quoted += wintest::toUtf8(text);
        quoted += '"';
        return quoted.c_str();
    }
};
} // namespace doctest
