// Loading, saving, renaming and deleting scenario files over an in-memory script directory.
#include "viewer/scripts/scenario_store.h"

#include "link/bytes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace orv::scripts {
namespace {

struct MemoryFiles : ScenarioFiles {
    std::map<std::string, std::vector<uint8_t>> dir;
    std::optional<std::vector<uint8_t>> legacy;
    std::set<std::string> unwritable;

    std::optional<std::vector<uint8_t>> read_legacy_store(size_t max_bytes) override {
        if (!legacy) return std::nullopt;
        return std::vector<uint8_t>(
            legacy->begin(), legacy->begin() + ptrdiff_t(std::min(max_bytes, legacy->size())));
    }
    bool delete_legacy_store() override {
        legacy.reset();
        return true;
    }
    std::vector<std::string> list_scenario_files() override {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : dir)
            if (name.size() > 4 && name.substr(name.size() - 4) == ".bin") names.push_back(name);
        return names;
    }
    std::optional<std::vector<uint8_t>> read(const std::string& name, size_t max_bytes) override {
        auto it = dir.find(name);
        if (it == dir.end()) return std::nullopt;
        const auto& b = it->second;
        return std::vector<uint8_t>(b.begin(),
                                    b.begin() + ptrdiff_t(std::min(max_bytes, b.size())));
    }
    bool write(const std::string& name, std::span<const uint8_t> bytes) override {
        if (unwritable.count(name)) return false;
        dir[name].assign(bytes.begin(), bytes.end());
        return true;
    }
    bool remove(const std::string& name) override { return dir.erase(name) == 1; }
};

ScenarioRecord named(std::string name) {
    ScenarioRecord s;
    s.name = std::move(name);
    s.script_count = 1;
    s.scripts[0].file_name = "a.txt";
    return s;
}

std::vector<uint8_t> file_of(const ScenarioRecord& s) {
    const auto f = encode_scenario_file(s);
    return {f.begin(), f.end()};
}

TEST(ScenarioStore, SavedScenarioIsItsOwnFileAndLoadsBack) {
    MemoryFiles files;
    ScenarioTable t;
    t.scenarios = {named("Daily"), named("Night")};
    t.scenarios[0].running = 1;
    ASSERT_TRUE(save_scenarios(t, files));
    ASSERT_EQ(files.dir.at("Daily.bin").size(), 1648u);
    EXPECT_EQ(std::string(files.dir.at("Daily.bin").begin(), files.dir.at("Daily.bin").begin() + 4),
              "SVRO");

    ScenarioTable back = load_scenarios(files);
    ASSERT_EQ(back.scenarios.size(), 2u);
    EXPECT_EQ(back.scenarios[0].name, "Daily");
    EXPECT_EQ(back.scenarios[0].running, 0u);
}

TEST(ScenarioStore, LoadSkipsBadFilesAndTakesAtMostThirtyTwo) {
    MemoryFiles files;
    files.dir["bad_magic.bin"] = file_of(named("x"));
    files.dir["bad_magic.bin"][0] = 'Z';
    files.dir["short.bin"] = std::vector<uint8_t>(100, 0);
    files.dir["long.bin"] = file_of(named("y"));
    files.dir["long.bin"].push_back(0);
    auto overfull = file_of(named("z"));
    link::put_u32(&overfull[4 + 40], 200);
    files.dir["overfull.bin"] = overfull;
    files.dir["good.bin"] = file_of(named("good"));
    ScenarioTable t = load_scenarios(files);
    ASSERT_EQ(t.scenarios.size(), 1u);
    EXPECT_EQ(t.scenarios[0].name, "good");

    for (int i = 0; i < 40; ++i)
        files.dir["s" + std::to_string(100 + i) + ".bin"] = file_of(named("s" + std::to_string(i)));
    EXPECT_EQ(load_scenarios(files).scenarios.size(), kMaxScenarios);
}

std::vector<uint8_t> legacy_store(std::vector<ScenarioRecord> records, uint32_t count) {
    std::vector<uint8_t> v(4 + records.size() * kScenarioRecordSize);
    link::put_u32(v.data(), count);
    for (size_t i = 0; i < records.size(); ++i)
        encode_scenario(records[i], std::span(v).subspan(4 + i * kScenarioRecordSize));
    return v;
}

TEST(ScenarioStore, LegacyStoreIsConvertedOnceWithSafeNames) {
    MemoryFiles files;
    files.dir["old.bin"] = file_of(named("old"));
    files.legacy = legacy_store({named("A"), named("..\\..\\boot")}, 2);
    ScenarioTable t = load_scenarios(files);
    ASSERT_EQ(t.scenarios.size(), 2u);
    EXPECT_EQ(t.scenarios[1].name, ".._.._boot");
    EXPECT_TRUE(files.dir.count("A.bin"));
    EXPECT_TRUE(files.dir.count(".._.._boot.bin"));
    EXPECT_FALSE(files.legacy);
    // Next start reads the files (the old one beside them too).
    EXPECT_EQ(load_scenarios(files).scenarios.size(), 3u);
}

TEST(ScenarioStore, LegacyStoreWithBadCountAddsNothingAndIsDeleted) {
    for (uint32_t count : {0u, 40u}) {
        MemoryFiles files;
        files.legacy = legacy_store({named("A")}, count);
        EXPECT_TRUE(load_scenarios(files).scenarios.empty());
        EXPECT_FALSE(files.legacy) << count;
        EXPECT_TRUE(files.dir.empty());
    }
}

TEST(ScenarioStore, LegacyStoreIsKeptWhenAFileCannotBeWritten) {
    MemoryFiles files;
    files.legacy = legacy_store({named("A"), named("B")}, 2);
    files.unwritable.insert("B.bin");
    EXPECT_EQ(load_scenarios(files).scenarios.size(), 2u);
    EXPECT_TRUE(files.legacy);
}

TEST(ScenarioStore, UnsafeNamesNeverReachTheDirectory) {
    MemoryFiles files;
    ScenarioTable t;
    t.scenarios = {named("..\\x"), named("ok")};
    EXPECT_FALSE(save_scenarios(t, files));
    ASSERT_EQ(files.dir.size(), 1u);
    EXPECT_TRUE(files.dir.count("ok.bin"));
    files.dir["..\\x.bin"] = {1};
    EXPECT_TRUE(delete_scenario(t, 0, files));
    EXPECT_TRUE(files.dir.count("..\\x.bin")); // never removed through an unsafe name
}

TEST(ScenarioStore, RenameAndDeleteRemoveOnlyTheScenariosOwnFile) {
    MemoryFiles files;
    ScenarioTable t;
    t.scenarios = {named("Old"), named("Other")};
    save_scenarios(t, files);
    t.scenarios[0].name = "New";
    ASSERT_TRUE(save_after_rename(t, "Old", files));
    EXPECT_FALSE(files.dir.count("Old.bin"));
    EXPECT_TRUE(files.dir.count("New.bin"));

    // A clone shares its name: deleting one keeps the file the other still owns.
    t.scenarios.push_back(t.scenarios[1]);
    EXPECT_TRUE(delete_scenario(t, 1, files));
    EXPECT_TRUE(files.dir.count("Other.bin"));
    EXPECT_TRUE(delete_scenario(t, 1, files));
    EXPECT_FALSE(files.dir.count("Other.bin"));
    EXPECT_FALSE(delete_scenario(t, 5, files));
    ASSERT_EQ(t.scenarios.size(), 1u);
}

} // namespace
} // namespace orv::scripts
