// Text between orv's UTF-8 and the device's code page (Windows-1252): what converts, what is
// refused, how names compare, and how JSON carries it.
#include "cli/output.h"
#include "client/device_text.h"

#include <gtest/gtest.h>

namespace orv::cli {
namespace {

using namespace orv::client;

TEST(DeviceText, ConvertsBothWaysAndRefusesWhatTheCodePageCannotHold) {
    struct Case {
        std::string utf8, device;
    };
    const Case both_ways[] = {
        {"plain \\Temp\\a.txt", "plain \\Temp\\a.txt"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xFC\xDF"
         "e"},                                                                  // Grüße
        {"\xE2\x82\xAC \xC5\xA0 \xE2\x80\xA6 \xC5\xB8", "\x80 \x8A \x85 \x9F"}, // € Š … Ÿ
        {"\xC2\xA0\xC3\xBF", "\xA0\xFF"}, // no-break space, ÿ
        {"\xC2\x81\xC2\x9D", "\x81\x9D"}, // the undefined bytes keep their value
    };
    for (const auto& c : both_ways) {
        EXPECT_EQ(utf8_to_device(c.utf8), c.device) << c.utf8;
        EXPECT_EQ(device_to_utf8(c.device), c.utf8) << c.utf8;
    }
    struct Refusal {
        std::string utf8, named;
    };
    const Refusal refused[] = {
        {"\xC4\x80.txt", "'\xC4\x80' (U+0100)"}, // Ā
        {"a\xEF\xBC\xBC"
         "b",
         "'\xEF\xBC\xBC' (U+FF3C)"},                          // fullwidth reverse solidus
        {"\xE6\x97\xA5", "'\xE6\x97\xA5' (U+65E5)"},          // 日
        {"\xF0\x9F\x98\x80", "'\xF0\x9F\x98\x80' (U+1F600)"}, // beyond the plane
        {"\xC2\x80", "'\xC2\x80' (U+0080)"},                  // 0x80 is the euro sign
        {"bad \xFC", "a byte that is not UTF-8 (0xFC)"},
        {"\xC0\xAF", "a byte that is not UTF-8 (0xC0)"},     // overlong '/'
        {"\xED\xA0\x80", "a byte that is not UTF-8 (0xED)"}, // a lone surrogate
    };
    for (const auto& r : refused) {
        std::string named;
        EXPECT_FALSE(utf8_to_device(r.utf8, &named)) << r.named;
        EXPECT_EQ(named, r.named);
    }
}

TEST(DeviceText, NamesCompareAsTheDeviceFoldsThem) {
    EXPECT_EQ(fold_name("GR\xC3\x96SSE.TXT"), fold_name("gr\xC3\xB6sse.txt")); // Ö ö
    EXPECT_EQ(fold_name("\xC5\xA0"
                        "KODA"),
              "\xC5\xA1"
              "koda");                                       // Š
    EXPECT_NE(fold_name("\xC3\x97"), fold_name("\xC3\xB7")); // × and ÷ differ
}

TEST(DeviceText, JsonCarriesEveryCharacterInAscii) {
    EXPECT_EQ(json_string("Gr\xC3\xBC\xC3\x9F"
                          "e \xE2\x82\xAC"),
              "\"Gr\\u00fc\\u00dfe \\u20ac\"");
    EXPECT_EQ(json_string("\xF0\x9F\x98\x80"), "\"\\ud83d\\ude00\"");
    EXPECT_EQ(json_string(device_to_utf8("\x80\x9F")), "\"\\u20ac\\u0178\"");
}

} // namespace
} // namespace orv::cli
