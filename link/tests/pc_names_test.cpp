// Names a device gives, as PC file names: the hostile ones are refused with their reason, their
// harmless look-alikes (other Unicode characters that only look like a separator, a dot or a
// digit) pass, and a PC path built from names stays inside its folder.
#include "link/pc_names.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::link {
namespace {

using P = PcNameProblem;

TEST(PcNames, HostileNamesAreRefusedWithTheirReason) {
    struct Case {
        std::string name;
        PcNameProblem problem;
    } cases[] = {
        {"", P::empty},
        {".", P::dot_name},
        {"..", P::dot_name},
        {"..\\..\\x.txt", P::separator},
        {"../../x.txt", P::separator},
        {"..\\..\\..\\..\\..\\..\\..\\..\\windows\\x.txt", P::separator},
        {"..\\..\\..\\t.txt", P::separator},
        {"..\\..\\f", P::separator},
        {"..\\..\\victim.txt", P::separator},
        {"C:x.txt", P::separator},
        {"file.txt:stream", P::separator},
        {"\\\\?\\C:\\x", P::separator},
        {"a/b", P::separator},
        {"a?b", P::forbidden_character},
        {"a*", P::forbidden_character},
        {"a\"b", P::forbidden_character},
        {"<a>", P::forbidden_character},
        {"a|b", P::forbidden_character},
        {"line\r\nbreak", P::forbidden_character},
        {"tab\there", P::forbidden_character},
        {std::string("zero\0byte", 9), P::forbidden_character},
        {"\x1b[2Jclear", P::forbidden_character},
        {"trail.txt.", P::ends_in_dot_or_blank},
        {"blank.txt ", P::ends_in_dot_or_blank},
        {"...", P::ends_in_dot_or_blank},
        {"name. . ", P::ends_in_dot_or_blank},
        {"NUL.txt", P::device_name},
        {"nul", P::device_name},
        {"CON", P::device_name},
        {"con.tar.gz", P::device_name},
        {"Prn.log", P::device_name},
        {"AUX .log", P::device_name},
        {"CONIN$", P::device_name},
        {"conout$.txt", P::device_name},
        {"COM0", P::device_name},
        {"com1.bin", P::device_name},
        {"COM9", P::device_name},
        {"LPT0.x", P::device_name},
        {"lpt9", P::device_name},
        {"COM\xB9", P::device_name},         // COM¹ in Windows-1252
        {"com\xB2.txt", P::device_name},     // COM²
        {"LPT\xB3", P::device_name},         // LPT³
        {"LPT\xC2\xB9.txt", P::device_name}, // LPT¹ in UTF-8
        {"COM\xC2\xB3", P::device_name},     // COM³ in UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(pc_name_problem(c.name), c.problem) << c.name;
}

TEST(PcNames, LookAlikesAndOrdinaryNamesPass) {
    for (std::string_view ok : {
             "x.txt",
             "a..b",
             ".hidden",
             " leading blank",
             "v1.2 run",
             "COM10",
             "COM1x",
             "LPT",
             "console",
             "NULL.txt",
             "auxiliary",
             "COM\xB4",                              // an acute accent is no digit
             "COM\xC2\xB4",                          // nor in UTF-8
             "COM\xC2\xB9x",                         // COM¹x names no port
             "..\xEF\xBC\xBC..\xEF\xBC\xBCx.txt",    // fullwidth reverse solidus U+FF3C
             "..\xEF\xBC\x8F..\xEF\xBC\x8Fx.txt",    // fullwidth solidus U+FF0F
             "\xE2\x88\x95x",                        // division slash U+2215
             "C\xEF\xBC\x9Ax",                       // fullwidth colon U+FF1A
             "\xEF\xBC\x8E\xEF\xBC\x8E",             // two fullwidth full stops
             "\xE2\x80\xA4\xE2\x80\xA4",             // two one-dot leaders U+2024
             "\xEF\xBC\xAE\xEF\xBC\xB5\xEF\xBC\xAC", // fullwidth NUL
             "trail.txt\xE3\x80\x82",                // ideographic full stop at the end
             "caf\xE9.txt",                          // Windows-1252 e acute
         })
        EXPECT_EQ(pc_name_problem(ok), P::none) << ok;
}

TEST(PcNames, APathMustStayInsideItsFolder) {
    struct Case {
        std::string_view folder, path;
        bool within;
    } cases[] = {
        {"C:\\users_dl\\a\\b", "C:\\users_dl\\a\\b\\x.txt", true},
        {"C:\\users_dl\\a\\b", "C:\\users_dl\\a\\b\\tree\\sub\\x.txt", true},
        {"C:\\", "C:\\x.txt", true},
        {"C:\\users_dl\\a\\b", "C:\\users_dl\\a\\b\\..\\..\\x.txt", false},
        {"C:\\users_dl\\a\\b", "C:\\users_dl\\a\\b\\tree\\..\\..\\x", false},
        {"C:\\users_dl\\a\\b", "C:\\users_dl\\a\\b\\../x.txt", false},
        {"C:\\users_dl\\a\\b", "C:\\users_dl\\a\\bc\\x.txt", false},
        {"C:\\users_dl\\a\\b", "C:\\users_dl\\a\\b", false},
        {"C:\\users_dl\\a\\b", "C:\\users_dl\\a\\b\\", false},
        {"C:\\users_dl\\a\\b", "C:\\users_dl\\a\\b\\\\x", false},
        {"C:\\users_dl\\a\\b", "C:\\users_dl\\a\\b\\NUL.txt", false},
        {"C:\\users_dl\\a\\b", "C:\\users_dl\\a\\b\\sub.\\x", false},
        {"C:\\users_dl\\a\\b", "D:\\x.txt", false},
        {"C:\\", "C:\\\\x", false},
        {"", "x.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pc_path_within(c.folder, c.path), c.within) << c.folder << " | " << c.path;
}

} // namespace
} // namespace orv::link
