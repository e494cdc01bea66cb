// Scenario records, scenario files, the legacy store and the scenario name check.
#include "viewer/scripts/scenario_record.h"

#include "link/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orv::scripts {
namespace {

ScenarioRecord sample() {
    ScenarioRecord s;
    s.loop_counter = 1;
    s.loop_count = 2;
    s.loop_delay_s = 3;
    s.slot = 4;
    s.suspend_when_done = 5;
    s.reset_when_done = 6;
    s.log_results = 1;
    s.running = 1;
    s.disable_video = 1;
    s.current_script = -1;
    s.script_count = 2;
    s.name = "Daily";
    s.log_path = "C:\\logs\\daily.txt";
    s.scripts[0] = {7, 8, 9, "a.txt"};
    s.scripts[1] = {0, 1, 0, "b.txt"};
    return s;
}

std::string text_at(std::span<const uint8_t> b, size_t offset) {
    return reinterpret_cast<const char*>(b.data() + offset);
}

TEST(ScenarioRecord, FieldsSitAtTheirOffsets) {
    std::vector<uint8_t> b(kScenarioRecordSize, 0xEE);
    ASSERT_EQ(encode_scenario(sample(), b), kScenarioRecordSize);
    const uint32_t words[] = {1, 2, 3, 4, 5, 6, 1, 1, 1, 0xFFFFFFFF, 2};
    for (size_t i = 0; i < 11; ++i)
        EXPECT_EQ(link::get_u32(&b[i * 4]), words[i]) << "word " << i;
    EXPECT_EQ(text_at(b, 44), "Daily");
    EXPECT_EQ(b[107], 0);
    EXPECT_EQ(text_at(b, 108), "C:\\logs\\daily.txt");
    EXPECT_EQ(b[363], 0);
    // Entry 0 at 364, entry 1 at 492, the unused entries zero but for loop count 1.
    EXPECT_EQ(link::get_u32(&b[364]), 7u);
    EXPECT_EQ(link::get_u32(&b[368]), 8u);
    EXPECT_EQ(link::get_u32(&b[372]), 9u);
    EXPECT_EQ(text_at(b, 376), "a.txt");
    EXPECT_EQ(text_at(b, 492 + 12), "b.txt");
    EXPECT_EQ(link::get_u32(&b[364 + 9 * 128 + 4]), 1u);
    EXPECT_EQ(b[kScenarioRecordSize - 1], 0);
}

TEST(ScenarioRecord, RoundTripsAndRefusesShortOrOverfullRecords) {
    std::vector<uint8_t> b(kScenarioRecordSize);
    ASSERT_EQ(encode_scenario(sample(), b), kScenarioRecordSize);
    ScenarioRecord back;
    ASSERT_TRUE(decode_scenario(b, back));
    EXPECT_EQ(back, sample());

    EXPECT_FALSE(decode_scenario(std::span(b).first(kScenarioRecordSize - 1), back));
    link::put_u32(&b[40], 11);
    EXPECT_FALSE(decode_scenario(b, back));
    EXPECT_EQ(encode_scenario(sample(), std::span(b).first(100)), 0u);
}

TEST(ScenarioRecord, TextsTooLongForTheirFieldsKeepTheirZero) {
    ScenarioRecord s;
    s.name = std::string(100, 'n');
    s.scripts[0].file_name = std::string(200, 'f');
    std::vector<uint8_t> b(kScenarioRecordSize);
    ASSERT_EQ(encode_scenario(s, b), kScenarioRecordSize);
    ScenarioRecord back;
    ASSERT_TRUE(decode_scenario(b, back));
    EXPECT_EQ(back.name, std::string(63, 'n'));
    EXPECT_EQ(back.scripts[0].file_name, std::string(115, 'f'));

    // Fields without a zero in a stored file never read past their width.
    std::memset(&b[44], 'x', 64);
    ASSERT_TRUE(decode_scenario(b, back));
    EXPECT_EQ(back.name, std::string(63, 'x'));
}

TEST(ScriptEntry, GoldenBytes) {
    std::vector<uint8_t> b(kScriptEntrySize, 0xEE);
    ASSERT_EQ(encode_script_entry({1, 0x01020304, 5, "run.txt"}, b), kScriptEntrySize);
    const uint8_t head[] = {1, 0, 0,   0,   4,   3,   2,   1,   5,   0,
                            0, 0, 'r', 'u', 'n', '.', 't', 'x', 't', 0};
    EXPECT_EQ(std::memcmp(b.data(), head, sizeof head), 0);
    EXPECT_EQ(b[127], 0);
    ScriptEntry e;
    ASSERT_TRUE(decode_script_entry(b, e));
    EXPECT_EQ(e.file_name, "run.txt");
    EXPECT_FALSE(decode_script_entry(std::span(b).first(127), e));
}

TEST(ScenarioFile, MagicThenRecordAndRunningCleared) {
    const auto file = encode_scenario_file(sample());
    ASSERT_EQ(file.size(), 1648u);
    EXPECT_EQ(std::memcmp(file.data(), "SVRO", 4), 0);
    auto back = decode_scenario_file(file);
    ASSERT_TRUE(back);
    ScenarioRecord expected = sample();
    expected.running = 0;
    EXPECT_EQ(*back, expected);
}

TEST(ScenarioFile, WrongSizeOrMagicIsSkipped) {
    const auto good = encode_scenario_file(sample());
    std::vector<uint8_t> v(good.begin(), good.end());
    EXPECT_FALSE(decode_scenario_file(std::span(v).first(1647)));
    v.push_back(0);
    EXPECT_FALSE(decode_scenario_file(v));
    v.pop_back();
    v[0] = 'X';
    EXPECT_FALSE(decode_scenario_file(v));
    EXPECT_FALSE(decode_scenario_file({}));
}

std::vector<uint8_t> legacy(uint32_t count, size_t records) {
    std::vector<uint8_t> v(4 + records * kScenarioRecordSize);
    link::put_u32(v.data(), count);
    for (size_t i = 0; i < records; ++i) {
        ScenarioRecord s = sample();
        s.name = "S" + std::to_string(i);
        encode_scenario(s, std::span(v).subspan(4 + i * kScenarioRecordSize));
    }
    return v;
}

TEST(LegacyStore, TakesOneToThirtyOneWholeRecords) {
    auto two = decode_legacy_store(legacy(2, 2));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].name, "S1");
    EXPECT_EQ(two[0].running, 0u);
    EXPECT_EQ(decode_legacy_store(legacy(31, 31)).size(), 31u);
    struct Case {
        uint32_t count;
        size_t records;
    } none[] = {{0, 0}, {40, 40}, {32, 32}, {3, 2}};
    for (auto c : none)
        EXPECT_TRUE(decode_legacy_store(legacy(c.count, c.records)).empty()) << c.count;
    EXPECT_TRUE(decode_legacy_store(std::vector<uint8_t>{1, 0}).empty());
}

TEST(ScenarioName, SafeNamesPassAndUnsafeOnesGetAReason) {
    const std::string longest(63, 'a');
    for (std::string_view ok : {"Daily", "New Scenario", "a..b", "v1.2 run", "COM10", "console",
                                "LPT", "-x-", longest.c_str()})
        EXPECT_EQ(scenario_name_problem(ok), "") << ok;
    struct Case {
        std::string name;
        std::string_view reason;
    } bad[] = {
        {"", "required"},
        {std::string(64, 'a'), "at most 63"},
        {"..\\evil", "cannot contain"},
        {"../evil", "cannot contain"},
        {"C:evil", "cannot contain"},
        {"a*b", "cannot contain"},
        {"a?b", "cannot contain"},
        {"a\"b", "cannot contain"},
        {"a<b>", "cannot contain"},
        {"a|b", "cannot contain"},
        {std::string("a\tb"), "cannot contain"},
        {"..", "end with a dot"},
        {".", "end with a dot"},
        {"name ", "end with a dot"},
        {"CON", "device name"},
        {"con", "device name"},
        {"nul.txt", "device name"},
        {"Com1", "device name"},
        {"LPT9", "device name"},
        {"AUX .x", "device name"},
        {"CONOUT$", "device name"},
        {"COM\xB9", "device name"}, // COM¹ in Windows-1252
        {"lpt\xB3.x", "device name"},
        {"LPT\xC2\xB2", "device name"}, // LPT² in UTF-8
        {"COM0", "device name"},
    };
    for (const auto& c : bad) {
        const std::string_view why = scenario_name_problem(c.name);
        EXPECT_NE(why.find(c.reason), std::string_view::npos) << c.name << ": " << why;
    }
}

TEST(ScenarioName, MadeSafeForConvertedRecords) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Daily", "Daily"}, {"..\\..\\x", ".._.._x"}, {"..", "Scenario"}, {"", "Scenario"},
        {"CON", "CON_"},    {"nul.x", "nul_.x"},      {"a/b.", "a_b"},    {"COM\xB9", "COM\xB9_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make_safe_scenario_name(c.in), c.out) << c.in;
        EXPECT_EQ(scenario_name_problem(make_safe_scenario_name(c.in)), "") << c.in;
    }
    EXPECT_EQ(scenario_file_name("Daily"), "Daily.bin");
}

} // namespace
} // namespace orv::scripts
