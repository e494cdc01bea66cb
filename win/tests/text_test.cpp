// ANSI <-> UTF-16: round trips, bounds that cut at whole characters, and text the code page
// cannot show. The expectations hold for any single-byte ANSI code page; the ones that name
// Windows-1252 characters check the page first.
#include "win/text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orv::win {
namespace {

TEST(Text, EmptyStaysEmpty) {
    EXPECT_EQ(to_ansi(std::wstring_view()), "");
    EXPECT_EQ(to_ansi(std::u16string_view()), "");
    EXPECT_EQ(to_wide(""), L"");
    EXPECT_EQ(to_utf16(std::string_view("\0abc", 4)), u""); // a zero first: nothing
    EXPECT_EQ(to_ansi(L"abc", 0), "");
    EXPECT_EQ(to_wide("abc", 0), L"");
}

TEST(Text, AsciiRoundTripsBothWays) {
    const std::wstring w = L"Orvane \\CompactFlash\\ORV\\orv_serve.exe ~!@#$%^&*()";
    const std::string a = to_ansi(w);
    EXPECT_EQ(a, "Orvane \\CompactFlash\\ORV\\orv_serve.exe ~!@#$%^&*()");
    EXPECT_EQ(to_wide(a), w);
    const std::u16string u = u"device 7";
    EXPECT_EQ(to_utf16(to_ansi(u)), u);
    const uint8_t bytes[] = {'o', 'k', 0, 'x'};
    EXPECT_EQ(to_utf16(std::span<const uint8_t>(bytes)), u"ok"); // up to the first zero
}

TEST(Text, LongTextRoundTripsAndCutsExactly) {
    std::wstring w(300000, L'x');
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = wchar_t(L'a' + i % 26);
    const std::string a = to_ansi(w);
    ASSERT_EQ(a.size(), w.size());
    EXPECT_EQ(to_wide(a), w);
    // A bound far below the length: the result fills it exactly (one byte per character here).
    EXPECT_EQ(to_ansi(w, 12345), a.substr(0, 12345));
    EXPECT_EQ(to_wide(a, 777), w.substr(0, 777));
}

TEST(Text, BoundsNeverSplitASurrogatePair) {
    const std::wstring pair = L"\xD83D\xDE00"; // one character outside the basic plane
    const std::wstring w = L"ab" + pair + L"c";
    const std::string cut = to_ansi(w, 3);
    // Either the pair fit whole (as the code page shows it) or it was left out whole.
    EXPECT_TRUE(cut == to_ansi(L"ab") || cut == to_ansi(L"ab" + pair)) << cut;
    EXPECT_LE(cut.size(), 3u);
}

TEST(Text, UnconvertibleTextBecomesTheDefaultCharacter) {
    if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP();
    EXPECT_EQ(to_ansi(L"\x4E2D\x6587"), "??");             // no CJK in the page
    EXPECT_EQ(to_ansi(L"x\xD800y"), "x?y");                // a lone surrogate
    EXPECT_EQ(to_ansi(L"caf\xE9 \x20AC"), "caf\xE9 \x80"); // Latin-1 and the euro sign are in it
    EXPECT_EQ(to_wide("caf\xE9 \x80"), L"caf\xE9 \x20AC");
    // Bytes the page leaves undefined still give one character each, never a failure.
    EXPECT_EQ(to_wide("\x81\x8D\x8F\x90\x9D").size(), 5u);
}

TEST(Text, LookAlikesNeverBecomeSeparatorsAndExactNamesRefuseThem) {
    if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP();
    // Best fit would give "..\\..\\x" and ":": a device's name must not become a path.
    EXPECT_EQ(to_ansi(L"..\xFF3C..\xFF3Cx"), "..?..?x");
    EXPECT_EQ(to_ansi(L"\xFF0F\xFF1A\x2215"), "???");
    struct Case {
        std::u16string_view name;
        std::optional<std::string> ansi;
    } cases[] = {
        {u"report.txt", "report.txt"}, {u"caf\u00E9 \u20AC", "caf\xE9 \x80"},
        {u"COM\u00B9", "COM\xB9"},     {u"..\uFF3C..\uFF3Cname", std::nullopt},
        {u"a\uFF0Fb", std::nullopt},   {u"\u4E2D\u6587", std::nullopt},
        {u"x\xD800y", std::nullopt},   {u"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(to_ansi_exact(c.name), c.ansi) << std::string(c.name.begin(), c.name.end());
    // A name that does not fit is left out whole, never cut into another name.
    EXPECT_EQ(to_ansi_exact(u"abc", 3), "abc");
    EXPECT_EQ(to_ansi_exact(u"abcd", 3), std::nullopt);
}

} // namespace
} // namespace orv::win
