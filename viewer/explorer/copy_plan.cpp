// Copy plans: see copy_plan.h.
#include "viewer/explorer/copy_plan.h"

#include "client/local_file_ops.h"
#include "client/transfer_channel.h"
#include "client/transfer_job.h"
#include "client/transfer_plan.h"
#include "client/transfer_progress.h"
#include "link/pc_names.h"
#include "viewer/explorer/explorer_paths.h"

namespace orv::explorer {
namespace {

struct Walk {
    const std::string& pc_root; // the folder the user chose: nothing is planned outside it
    const ListDeviceFolder& list;
    CopyPlan& plan;
};

void plan_items(Walk& w, const std::vector<PaneItem>& items, const std::string& device,
                const std::string& pc, int depth);

// A device folder and everything below it, into PC folder `pc`.
void plan_folder(Walk& w, const std::string& device, const std::string& pc, int depth) {
    if (depth > kMaxTreeDepth) return w.plan.refuse(PlanRefusal::too_deep, device);
    if (++w.plan.listed > kMaxCopyFolders)
        return w.plan.refuse(PlanRefusal::too_many_folders, device);
    w.plan.folders.push_back(pc);
    std::vector<link::DirEntry> found;
    if (!w.list(device, found)) return w.plan.refuse(PlanRefusal::stopped, device);
    if (found.size() > kMaxPaneItems) return w.plan.refuse(PlanRefusal::folder_too_full, device);
    std::vector<PaneItem> items;
    items.reserve(found.size());
    for (const link::DirEntry& x : found)
        if (x.name != "." && x.name != "..") items.push_back(pane_item(x)); // the folder itself
    plan_items(w, items, device, pc, depth);
}

void plan_items(Walk& w, const std::vector<PaneItem>& items, const std::string& device,
                const std::string& pc, int depth) {
    for (const PaneItem& item : items) {
        if (w.plan.refusal != PlanRefusal::none) return;
        const std::string device_path = join_path(device, item.name);
        const std::string pc_path = join_path(pc, item.name);
        if (!w.plan.take_entry(device_path)) return;
        if (link::pc_name_problem(item.name) != link::PcNameProblem::none ||
            !link::pc_path_within(w.pc_root, pc_path)) {
            // Never joined, listed or made: the closing list names it as the device gave it.
            w.plan.entries.push_back({device_path, 0, device, true});
            continue;
        }
        if (!w.plan.paths_fit(pc_path, device_path)) return;
        if (item.folder)
            plan_folder(w, device_path, pc_path, depth + 1);
        else
            w.plan.entries.push_back({pc_path, item.size, device});
    }
}

} // namespace

void CopyPlan::refuse(PlanRefusal why, const std::string& path) {
    if (refusal == PlanRefusal::none) refusal = why, refused_path = path;
}

bool CopyPlan::paths_fit(const std::string& pc, const std::string& device) {
    if (pc.size() > kMaxPcPath) refuse(PlanRefusal::path_too_long, pc);
    if (device.size() > client::kMaxDevicePath) refuse(PlanRefusal::path_too_long, device);
    return refusal == PlanRefusal::none;
}

bool CopyPlan::take_entry(const std::string& path) {
    if (++taken_ > kMaxCopyEntries) refuse(PlanRefusal::too_many_entries, path);
    return refusal == PlanRefusal::none;
}

void plan_download(const std::vector<PaneItem>& items, const std::string& device_folder,
                   const std::string& pc_folder, const ListDeviceFolder& list, CopyPlan& plan) {
    Walk w{pc_folder, list, plan};
    plan_items(w, items, device_folder, pc_folder, 0);
}

} // namespace orv::explorer
