// Password protection with the data protection API (DPAPI) of the user's account.
#define DOCTEST_CONFIG_IMPLEMENT
#include "win_doctest.h"

#include "platform/win32/secret_store.h"
#include "platform/win32/win_api.h"

#include <cstdlib>

using platform::win32::DataResult;
using platform::win32::protectData;
using platform::win32::unprotectData;

namespace {

const std::wstring ProtectTo = L"--protect-to";
const std::string OtherAccountSecret = "Kennwort eines Kollegen";

// Helper mode "--protect-to FILE": protects OtherAccountSecret for the account this process runs as, checks that
// the account itself gets it back, and writes the blob to FILE.
int protectTo(const std::vector<std::wstring> &arguments)
{
    if (arguments.size() < 3)
        return 2;
    const DataResult blob = protectData(wintest::bytesOf(OtherAccountSecret));
    if (!blob.ok)
        return 3;
    const DataResult plain = unprotectData(blob.data);
    if (!plain.ok || plain.data != wintest::bytesOf(OtherAccountSecret))
        return 4;
    return wintest::writeFile(arguments[2], blob.data) ? 0 : 5;
}

std::vector<std::byte> everyByteValue(std::size_t size)
{
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::byte>(i % 256);
    return bytes;
}

std::wstring userName()
{
    wchar_t name[256];
    DWORD size = 256;
    return GetUserNameW(name, &size) ? std::wstring(name) : std::wstring();
}

} // namespace

TEST_CASE("a protected secret comes back unchanged")
{
    const struct
    {
        const char *row;
        std::vector<std::byte> plain;
    } rows[] = {
        {"empty", {}},
        {"ascii", wintest::bytesOf("Lager-Passwort 2024!")},
        {"umlauts in UTF-8", wintest::bytesOf("Größe äöü ÄÖÜ ß")},
        {"2 KB of every byte value, zero bytes included", everyByteValue(2048)},
    };
    for (const auto &row : rows) {
        INFO(row.row);
        const DataResult blob = protectData(row.plain);
        REQUIRE_MESSAGE(blob.ok, wintest::toUtf8(blob.error));
        CHECK(blob.error.empty());
        CHECK(blob.data != row.plain);
        const DataResult plain = unprotectData(blob.data);
        REQUIRE_MESSAGE(plain.ok, wintest::toUtf8(plain.error));
        CHECK(plain.data == row.plain);
    }
}

TEST_CASE("the same secret protected twice gives two different blobs")
{
    const std::vector<std::byte> secret = wintest::bytesOf("Lager-Passwort 2024!");
    const DataResult first = protectData(secret);
    const DataResult second = protectData(secret);
    REQUIRE(first.ok);
    REQUIRE(second.ok);
    CHECK(first.data != second.data);
}

TEST_CASE("a damaged blob is refused with a reason")
{
    const std::vector<std::byte> secret = wintest::bytesOf("Lager-Passwort 2024!");
    const DataResult protectedSecret = protectData(secret);
    REQUIRE(protectedSecret.ok);
    const std::vector<std::byte> &blob = protectedSecret.data;

    const auto flipped = [&](std::size_t position) {
        std::vector<std::byte> copy = blob;
        copy[position] ^= std::byte{0x01};
        return copy;
    };
    const auto cut = [&](std::size_t length) { return std::vector<std::byte>(blob.begin(), blob.begin() + length); };
    const struct
    {
        const char *row;
        std::vector<std::byte> blob;
        std::wstring reason;
    } rows[] = {
        {"empty", {}, L"protected data too short"},
        {"first byte changed", flipped(0), L"authentication failed"},
        {"last byte changed", flipped(blob.size() - 1), L"authentication failed"},
        {"last byte missing", cut(blob.size() - 1), L"authentication failed"},
        {"first half only", cut(blob.size() / 2), L"authentication failed"},
        {"not a blob at all", wintest::bytesOf("Lager-Passwort 2024!"), L"authentication failed"},
    };
    for (const auto &row : rows) {
        INFO(row.row);
        const DataResult plain = unprotectData(row.blob);
        CHECK_FALSE(plain.ok);
        CHECK(plain.data.empty());
        CHECK(plain.error.find(row.reason) == 0);
    }
}

// The blob comes from a process of another account (tests/windows/CMakeLists.txt runs this program with
// --protect-to first, as another user). Wine derives the protection key from the user name the process runs under,
// so a blob of another user name does not open here.
TEST_CASE("a blob protected by another account is refused")
{
    const char *path = std::getenv("MORVEX_OTHER_ACCOUNT_BLOB");
    REQUIRE_MESSAGE(path != nullptr,
                    "MORVEX_OTHER_ACCOUNT_BLOB must name the blob written with --protect-to by "
                    "another account");
    const char *otherUser = std::getenv("MORVEX_OTHER_ACCOUNT");
    REQUIRE(otherUser != nullptr);
    REQUIRE_MESSAGE(userName() != wintest::fromUtf8(otherUser), "this test must not run as the other account");
    const std::vector<std::byte> blob = wintest::readFile(wintest::fromUtf8(path));
    REQUIRE_FALSE(blob.empty());

    const DataResult plain = unprotectData(blob);
    CHECK_FALSE(plain.ok);
    CHECK(plain.data.empty());
    CHECK(plain.error.find(L"authentication failed (file from another account?)") == 0);
}

int main(int argc, char **argv)
{
    const std::vector<std::wstring> arguments = wintest::arguments();
    if (arguments.size() > 1 && arguments[1] == ProtectTo)
        return protectTo(arguments);
    return doctest::Context(argc, argv).run();
}
