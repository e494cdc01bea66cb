// The scenario dialog's draft: script list operations, the checks of OK, Cancel.
#include "viewer/scripts/scenario_draft.h"

#include <gtest/gtest.h>

namespace orv::scripts {
namespace {

std::vector<std::string> names(const ScenarioRecord& r) {
    std::vector<std::string> out;
    for (size_t i = 0; i < r.script_count; ++i)
        out.push_back(r.scripts[i].file_name);
    return out;
}

TEST(ScenarioDraft, ScriptListAddRemoveAndMove) {
    ScenarioDraft d;
    EXPECT_EQ(d.fields().name, "New Scenario");
    EXPECT_EQ(d.add("C:\\rec\\a.txt"), 0u);
    EXPECT_EQ(d.add("b.txt"), 1u);
    EXPECT_EQ(d.add("C:/x/c.txt"), 2u);
    EXPECT_EQ(d.record().scripts[2].loop_count, 1u);
    EXPECT_EQ(d.move_up(2), 1u);
    EXPECT_EQ(names(d.record()), (std::vector<std::string>{"a.txt", "c.txt", "b.txt"}));
    EXPECT_EQ(d.move_up(0), std::nullopt);
    EXPECT_EQ(d.move_down(2), std::nullopt);
    EXPECT_EQ(d.move_down(0), 1u);
    EXPECT_EQ(d.move_up(7), std::nullopt);
    d.set_script_loop(1, 5, 9);
    EXPECT_TRUE(d.remove(0));
    EXPECT_EQ(names(d.record()), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(d.record().scripts[0].loop_count, 5u);
    EXPECT_EQ(d.record().scripts[0].loop_delay_s, 9u);
    EXPECT_FALSE(d.remove(2));

    while (d.record().script_count < kMaxScenarioScripts)
        ASSERT_TRUE(d.add("more.txt"));
    EXPECT_EQ(d.add("eleventh.txt"), std::nullopt);
}

TEST(ScenarioDraft, RefusesScriptNamesTheRecordCannotHold) {
    ScenarioDraft d;
    EXPECT_EQ(d.add("C:\\rec\\"), std::nullopt);
    EXPECT_EQ(d.add("C:\\rec\\" + std::string(116, 'n')), std::nullopt);
    EXPECT_EQ(d.add("C:\\rec\\" + std::string(115, 'n')), 0u);
}

TEST(ScenarioDraft, OkChecksInOrder) {
    ScenarioDraft d;
    ScenarioFields f = d.fields();
    f.name = "";
    EXPECT_EQ(d.problem(f), "A name is required");
    f.name = "..\\..\\Windows\\win";
    EXPECT_NE(d.problem(f).find("cannot contain"), std::string_view::npos);
    f.name = "Daily";
    EXPECT_EQ(d.problem(f), "At least one valid script filename is required");
    d.add("a.txt");
    f.log_results = true;
    EXPECT_EQ(d.problem(f), "Please specify a log file or uncheck the logging option.");
    f.log_path = "C:\\log.txt";
    EXPECT_EQ(d.problem(f), "");
    f.loop_count = 3;
    f.disable_video = true;
    const ScenarioRecord r = d.finish(f);
    EXPECT_EQ(r.name, "Daily");
    EXPECT_EQ(r.log_results, 1u);
    EXPECT_EQ(r.loop_count, 3u);
    EXPECT_EQ(r.disable_video, 1u);
    EXPECT_EQ(names(r), std::vector<std::string>{"a.txt"});
}

TEST(ScenarioDraft, CancelLeavesTheStoredScenarioUntouched) {
    ScenarioRecord stored;
    stored.name = "Daily";
    stored.script_count = 2;
    stored.scripts[0].file_name = "a.txt";
    stored.scripts[1].file_name = "b.txt";
    const ScenarioRecord before = stored;
    ScenarioDraft d(stored);
    d.remove(0);
    d.add("c.txt");
    d.set_script_loop(0, 9, 9);
    EXPECT_EQ(stored, before); // Cancel: the draft is dropped
    EXPECT_EQ(names(d.record()), (std::vector<std::string>{"b.txt", "c.txt"}));
}

} // namespace
} // namespace orv::scripts
