// The explorer's jobs on a connection's link: the client::TransferChannel over the slot's Link, the
// transfer, the folder-tree plan and the device pane's listing as jobs of the slot's queue
// (session_jobs_win.h).
//
// Threads: both jobs run on the slot's session thread. run_transfer holds the link's read lock
// for the whole job, so no other reply is read in between; every request is sent whole under
// the write lock, so the device window's input and the explorer's direct commands may go out
// between two exchanges but never inside one. The GUI thread fills a job before it submits it,
// then reads only its progress (the transfer's locked record, the plan's folder count, on the
// explorer's timer) until the job's kMsgJobDone arrives; cancel() may come from it at any time.
#pragma once

#include "client/local_file_ops.h"
#include "client/transfer_channel.h"
#include "client/transfer_job.h"
#include "client/transfer_plan.h"
#include "client/transfer_progress.h"
#include "viewer/explorer/copy_plan.h"
#include "viewer/explorer/pane_items.h"
#include "viewer/session/link_win.h"
#include "viewer/session/session_jobs_win.h"

#include <atomic>
#include <string>
#include <vector>

namespace orv::explorer {

class LinkChannel final : public client::TransferChannel {
  public:
    explicit LinkChannel(session::Link& link) : link_(link) {}
    bool send(std::span<const uint8_t> bytes) override;
    client::ChannelIo receive(std::span<uint8_t> out) override;
    void discard_pending() override;

  private:
    session::Link& link_;
    int silent_ = 0; // serial receives in a row that brought nothing
};

// One job as the explorer hands it over: filled on the GUI thread before the request is posted,
// results valid once `finished` is set.
struct TransferOrder {
    client::JobSettings settings;
    std::vector<client::TransferEntry> entries;
    client::TransferProgress progress;
    std::vector<client::FileResult> results;
    bool link_lost = false;
    std::atomic<bool> finished{false};
};

// Runs the whole job on the calling (session) thread. The order's settings decide the
// direction; `usb` is taken from the link's kind.
void run_transfer(session::Link& link, TransferOrder& order);

// A transfer as a job: stop (Cancel) passes on to the job's progress record, which the job reads
// between exchanges.
class TransferTask final : public session::SessionJob {
  public:
    explicit TransferTask(HWND notify) : SessionJob(session::JobKind::transfer, notify) {}
    TransferOrder order;
    // An upload's device folders, parents first: made (NEWFOLDER) before the files are sent; an
    // existing one is fine.
    std::vector<std::string> device_folders;
    void run(session::SessionProgram& p, uint32_t slot) override;

  private:
    void on_stop() override { order.progress.request_cancel(); }
};

// One device folder listed for the device pane (GETDIR): the pane is filled when it is over.
class ListingTask final : public session::SessionJob {
  public:
    ListingTask(HWND notify, std::string path)
        : SessionJob(session::JobKind::request, notify), path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    std::vector<link::DirEntry> entries; // read once the job is over
    bool listed = false;                 // a listing came and decoded
    void run(session::SessionProgram& p, uint32_t slot) override;

  private:
    std::string path_;
};

// Renames, deletes and new folders on the device as a job: each step one exchange, in order
// (RENAME path -> to, DELETEFILE or NEWFOLDER path); the steps not reached once stopped or
// cancelled stay not done.
class EditTask final : public session::SessionJob {
  public:
    struct Step {
        uint8_t code = 0;
        std::string path, to;
        bool done = false; // read once the job is over
    };
    EditTask(HWND notify, std::vector<Step> to_do)
        : SessionJob(session::JobKind::request, notify), steps(std::move(to_do)) {}
    std::vector<Step> steps;
    void run(session::SessionProgram& p, uint32_t slot) override;
};

// A download's plan as a job: the device's folders listed one GETDIR at a time (plan_download),
// stopped at the next folder once stopped or cancelled (the plan is then refused as `stopped`).
class PlanTask final : public session::SessionJob {
  public:
    PlanTask(HWND notify, std::vector<PaneItem> items, std::string device_folder,
             std::string pc_folder)
        : SessionJob(session::JobKind::plan, notify), items_(std::move(items)),
          device_folder_(std::move(device_folder)), pc_folder_(std::move(pc_folder)) {}
    CopyPlan plan;                   // read once the job is over
    std::atomic<uint32_t> listed{0}; // device folders listed so far
    void run(session::SessionProgram& p, uint32_t slot) override;

  private:
    std::vector<PaneItem> items_;
    std::string device_folder_, pc_folder_;
};

} // namespace orv::explorer
