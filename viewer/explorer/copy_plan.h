// The plan of a copy between the panes, made whole before anything is created or sent: the files
// to move (transfer entries), the folders to make first on the receiving side, or the reason the
// copy is refused.
//
// A download is planned from the device's own listings, so every name in it is outside input:
// each one must pass link::pc_name_problem and its PC path must stay inside the PC folder the
// user chose (link::pc_path_within). A name that fails is not joined, listed or made: it becomes
// a refused entry, reported in the job's closing list, and the rest of the copy goes on.
//
// Limits (a copy beyond one is refused as a whole, with its reason and the path that passed it):
// kMaxPaneItems entries in one folder, kMaxTreeDepth levels below the copied folder, kMaxPcPath
// and client::kMaxDevicePath characters of a path, kMaxCopyEntries files and folders in the whole
// copy, and kMaxCopyFolders device folders listed for one download. Each listing is one request;
// the plan runs as a job of the session thread that shows its progress and stops at the next folder
// when cancelled, and the last two bound how long one copy's plan can take.
// Pure planning: the device's folders are listed through a callback (on the session thread).
#pragma once

#include "client/local_file_ops.h"
#include "client/transfer_channel.h"
#include "client/transfer_job.h"
#include "client/transfer_plan.h"
#include "client/transfer_progress.h"
#include "link/records.h"
#include "viewer/explorer/pane_items.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv::explorer {

inline constexpr size_t kMaxCopyEntries = 10000; // files and folders of one copy, refused ones too
inline constexpr size_t kMaxCopyFolders = 2000;  // device folders listed for one download

enum class PlanRefusal : uint8_t {
    none,
    folder_too_full,  // a folder holds more than kMaxPaneItems entries
    too_deep,         // more than kMaxTreeDepth levels
    path_too_long,    // a PC or a device path past its limit
    too_many_entries, // the copy holds more than kMaxCopyEntries files and folders
    too_many_folders, // the download would list more than kMaxCopyFolders device folders
    stopped,          // the lister asked to stop (the explorer was closed)
};

struct CopyPlan {
    std::vector<client::TransferEntry> entries;
    std::vector<std::string> folders; // to make on the receiving side, parents first
    PlanRefusal refusal = PlanRefusal::none;
    std::string refused_path;
    size_t listed = 0; // device folders listed so far

    // Keeps the first refusal.
    void refuse(PlanRefusal why, const std::string& path);
    // Refuses (path_too_long) when either path passes its limit; true when both fit.
    bool paths_fit(const std::string& pc, const std::string& device);
    // Counts one more entry of the copy; false (and refused) past kMaxCopyEntries.
    bool take_entry(const std::string& path);

  private:
    size_t taken_ = 0;
};

// Lists one device folder into `out`; returns false to stop the plan (the explorer is gone). A
// folder that cannot be listed gives no entries.
using ListDeviceFolder =
    std::function<bool(const std::string& device_folder, std::vector<link::DirEntry>& out)>;

// Plans the download of `items` (the device pane's selection, in device folder `device_folder`)
// into PC folder `pc_folder`, listing selected folders and their subfolders through `list`.
void plan_download(const std::vector<PaneItem>& items, const std::string& device_folder,
                   const std::string& pc_folder, const ListDeviceFolder& list, CopyPlan& plan);

} // namespace orv::explorer
