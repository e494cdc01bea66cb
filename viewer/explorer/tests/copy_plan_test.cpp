// Download plans from a device's listings: hostile names become refused entries and never reach a
// PC path outside the chosen folder (nor are their folders listed), and a device tree is bounded
// by the copy's limits, each exactly at the limit and one past it.
#include "viewer/explorer/copy_plan.h"

#include "link/pc_names.h"
#include "viewer/explorer/explorer_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace orv::explorer {
namespace {

link::DirEntry file(const std::string& name, uint32_t size = 10) {
    link::DirEntry e;
    e.name = name;
    e.size = size;
    return e;
}

link::DirEntry folder(const std::string& name) {
    link::DirEntry e;
    e.name = name;
    e.attributes = link::kAttributeDirectory;
    return e;
}

PaneItem item(const link::DirEntry& e) {
    return pane_item(e);
}

// A device whose folders are listed from a table (missing folders are empty); it records each
// folder it was asked to list.
struct FakeTree {
    std::map<std::string, std::vector<link::DirEntry>> folders;
    std::vector<std::string> listed;
    int stop_after = -1; // listings before the lister asks to stop
    ListDeviceFolder lister() {
        return [this](const std::string& path, std::vector<link::DirEntry>& out) {
            if (stop_after >= 0 && int(listed.size()) >= stop_after) return false;
            listed.push_back(path);
            auto it = folders.find(path);
            out = it == folders.end() ? std::vector<link::DirEntry>{} : it->second;
            return true;
        };
    }
};

const std::string kRoot = "C:\\users_dl\\a\\b";

TEST(CopyPlan, HostileDeviceNamesAreRefusedAndNothingLeavesTheChosenFolder) {
    FakeTree device;
    device.folders["\\Temp\\tree"] = {
        file("..\\..\\..\\t.txt"), folder("..\\..\\f"), file("good.bin", 7), folder("sub"),
        file("COM\xB9"),           folder("."),         folder(".."),
    };
    device.folders["\\Temp\\tree\\sub"] = {file("trail.txt."), file("deep.txt", 3)};
    device.folders["\\Temp\\..\\..\\f"] = {file("never.txt")};
    device.folders["\\Temp\\tree\\..\\..\\f"] = {file("never.txt")};
    const std::vector<PaneItem> selection = {
        item(file("..\\..\\x.txt")),
        item(file("../../x.txt")),
        item(file("..\\..\\..\\..\\..\\..\\..\\..\\windows\\x.txt")),
        item(file("trail.txt.")),
        item(file("blank.txt ")),
        item(file("NUL.txt")),
        item(file("..")),
        item(file("ok.txt", 5)),
        item(folder("tree")),
        item(folder("C:")),
    };
    CopyPlan plan;
    plan_download(selection, "\\Temp", kRoot, device.lister(), plan);
    ASSERT_EQ(plan.refusal, PlanRefusal::none);

    std::vector<std::string> refused, moved;
    for (const client::TransferEntry& e : plan.entries) {
        if (e.refused) {
            refused.push_back(e.path);
        } else {
            moved.push_back(e.path);
            EXPECT_TRUE(link::pc_path_within(kRoot, e.path)) << e.path;
        }
    }
    EXPECT_EQ(refused, (std::vector<std::string>{
                           "\\Temp\\..\\..\\x.txt",
                           "\\Temp\\../../x.txt",
                           "\\Temp\\..\\..\\..\\..\\..\\..\\..\\..\\windows\\x.txt",
                           "\\Temp\\trail.txt.",
                           "\\Temp\\blank.txt ",
                           "\\Temp\\NUL.txt",
                           "\\Temp\\..",
                           "\\Temp\\tree\\..\\..\\..\\t.txt",
                           "\\Temp\\tree\\..\\..\\f",
                           "\\Temp\\tree\\sub\\trail.txt.",
                           "\\Temp\\tree\\COM\xB9",
                           "\\Temp\\C:",
                       }));
    EXPECT_EQ(moved, (std::vector<std::string>{kRoot + "\\ok.txt", kRoot + "\\tree\\good.bin",
                                               kRoot + "\\tree\\sub\\deep.txt"}));
    EXPECT_EQ(plan.folders, (std::vector<std::string>{kRoot + "\\tree", kRoot + "\\tree\\sub"}));
    EXPECT_EQ(device.listed, (std::vector<std::string>{"\\Temp\\tree", "\\Temp\\tree\\sub"}))
        << "a refused folder is never listed";
    for (const client::TransferEntry& e : plan.entries)
        if (!e.refused && e.path == kRoot + "\\tree\\good.bin") {
            EXPECT_EQ(e.size, 7u);
            EXPECT_EQ(e.device_folder, std::optional<std::string>("\\Temp\\tree"));
        }
}

// A chain of `levels` nested folders "d" below the selected folder "d".
FakeTree chain(int levels) {
    FakeTree t;
    std::string path = "\\d";
    for (int i = 1; i < levels; ++i, path += "\\d")
        t.folders[path] = {folder("d")};
    return t;
}

// One selected folder "w" holding `folders` empty folders and `files` files.
FakeTree wide(size_t folders, size_t files) {
    FakeTree t;
    auto& w = t.folders["\\w"];
    for (size_t i = 0; i < folders; ++i)
        w.push_back(folder("f" + std::to_string(i)));
    for (size_t i = 0; i < files; ++i)
        w.push_back(file("x" + std::to_string(i)));
    return t;
}

TEST(CopyPlan, ADeviceTreeIsBoundedAtEachLimit) {
    struct Case {
        const char* what;
        FakeTree device;
        std::vector<PaneItem> selection;
        PlanRefusal refusal;
    } cases[] = {
        {"levels at the limit", chain(kMaxTreeDepth), {item(folder("d"))}, PlanRefusal::none},
        {"one level more", chain(kMaxTreeDepth + 1), {item(folder("d"))}, PlanRefusal::too_deep},
        {"a full folder", wide(0, kMaxPaneItems), {item(folder("w"))}, PlanRefusal::none},
        {"one entry more",
         wide(0, kMaxPaneItems + 1),
         {item(folder("w"))},
         PlanRefusal::folder_too_full},
        {"folders at the limit",
         wide(kMaxCopyFolders - 1, 0),
         {item(folder("w"))},
         PlanRefusal::none},
        {"one folder more",
         wide(kMaxCopyFolders, 0),
         {item(folder("w"))},
         PlanRefusal::too_many_folders},
        {"a closed explorer", wide(3, 0), {item(folder("w"))}, PlanRefusal::stopped},
    };
    cases[6].device.stop_after = 2;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopyPlan plan;
        plan_download(c.selection, "", "C:\\dl", c.device.lister(), plan);
        EXPECT_EQ(plan.refusal, c.refusal);
        EXPECT_LE(c.device.listed.size(), kMaxCopyFolders);
    }
}

TEST(CopyPlan, AWholeCopyHoldsAtMostItsEntryLimit) {
    // Four full folders and the files beside them: the folders count as entries too.
    for (const size_t extra : {size_t(0), size_t(1)}) {
        FakeTree device;
        std::vector<PaneItem> selection;
        for (int f = 0; f < 4; ++f) {
            const std::string name = "f" + std::to_string(f);
            auto& listing = device.folders["\\" + name];
            for (size_t i = 0; i < kMaxPaneItems; ++i)
                listing.push_back(file("x" + std::to_string(i)));
            selection.push_back(item(folder(name)));
        }
        const size_t loose = kMaxCopyEntries - 4 - 4 * kMaxPaneItems + extra;
        for (size_t i = 0; i < loose; ++i)
            selection.push_back(item(file(i == 0 ? "..\\refused" : "y" + std::to_string(i))));
        CopyPlan plan;
        plan_download(selection, "", "C:\\dl", device.lister(), plan);
        EXPECT_EQ(plan.refusal, extra ? PlanRefusal::too_many_entries : PlanRefusal::none);
        if (!extra) {
            EXPECT_EQ(plan.entries.size(), kMaxCopyEntries - 4);
        }
    }
}

TEST(CopyPlan, ATreeOfTenLevelsOfFiftyFoldersStopsAfterItsListingLimit) {
    // Every folder above the tenth level holds 50 folders: without a cap this is millions of
    // listings, each one a request the explorer waits for.
    int calls = 0;
    ListDeviceFolder endless = [&](const std::string& path, std::vector<link::DirEntry>& out) {
        ++calls;
        out.clear();
        if (std::count(path.begin(), path.end(), '\\') < kMaxTreeDepth)
            for (int i = 0; i < 50; ++i)
                out.push_back(folder("f" + std::to_string(i)));
        return true;
    };
    CopyPlan plan;
    plan_download({item(folder("top"))}, "", "C:\\dl", endless, plan);
    EXPECT_EQ(plan.refusal, PlanRefusal::too_many_folders);
    EXPECT_EQ(size_t(calls), kMaxCopyFolders);
}

} // namespace
} // namespace orv::explorer
