// The transfer job on a Link: see transfer_link_win.h.
#include "viewer/explorer/transfer_link_win.h"

#include "viewer/session/session_win.h"

namespace orv::explorer {
namespace {

// How long the link must be quiet before a damaged reply counts as drained.
constexpr DWORD kDrainQuietMs = 200;
// A serial port gives up after its own time-out with nothing; twice in a row is a gone device.
constexpr int kSerialSilenceLimit = 2;
// How long a serial reply may keep silent before the exchange counts as failed. The port's own
// read time-out (about 1 s) is shorter than a busy device may take to open a file or take in a
// whole chunk; a reply taken as failed that then arrives late would shift every later exchange by
// one, so the job waits for it instead. A device that refuses answers NAK at once, so this costs
// nothing on a damaged chunk.
constexpr DWORD kSerialReplyWaitMs = 8000;

bool serial(client::LinkKind k) {
    return k == client::LinkKind::com || k == client::LinkKind::usb;
}

} // namespace

bool LinkChannel::send(std::span<const uint8_t> bytes) {
    if (link_.aborted() || !link_.is_open()) return false;
    return link_.send_message(bytes.data(), bytes.size()) == bytes.size();
}

client::ChannelIo LinkChannel::receive(std::span<uint8_t> out) {
    if (out.empty()) return client::ChannelIo::ok;
    if (link_.aborted() || !link_.is_open()) return client::ChannelIo::broken;
    size_t got = link_.receive(out.data(), out.size());
    if (serial(link_.link_kind())) {
        DWORD quiet_since = GetTickCount();
        while (got < out.size() && !link_.aborted() && link_.is_open()) {
            const size_t more = link_.receive(out.data() + got, out.size() - got);
            if (more > 0) {
                got += more;
                quiet_since = GetTickCount();
            } else if (GetTickCount() - quiet_since >= kSerialReplyWaitMs) {
                break;
            }
        }
    }
    if (got == out.size()) {
        silent_ = 0;
        return client::ChannelIo::ok;
    }
    if (link_.aborted() || !link_.is_open()) return client::ChannelIo::broken;
    if (got == 0) {
        // A socket gives 0 only when the peer closed or after about 20 s of silence: gone.
        if (!serial(link_.link_kind()) || ++silent_ >= kSerialSilenceLimit)
            return client::ChannelIo::broken;
    } else {
        silent_ = 0;
    }
    return client::ChannelIo::short_data;
}

void LinkChannel::discard_pending() {
    link_.discard_pending(kDrainQuietMs);
}

void run_transfer(session::Link& link, TransferOrder& order) {
    {
        std::lock_guard<std::mutex> reading(link.read_lock);
        LinkChannel channel(link);
        client::StdioFiles files;
        order.settings.usb = link.link_kind() == client::LinkKind::usb;
        client::TransferJob job(order.settings, order.entries, channel, files, order.progress);
        job.run();
        order.results = job.results();
        order.link_lost = job.link_lost();
    }
    order.finished = true;
}

void TransferTask::run(session::SessionProgram& p, uint32_t slot) {
    for (const std::string& folder : device_folders) {
        if (stopping()) return;
        session::path_request_now(p, slot, link::kNewFolder, folder);
    }
    if (!stopping()) run_transfer(p.links[slot], order);
}

void ListingTask::run(session::SessionProgram& p, uint32_t slot) {
    listed = session::list_device_folder(p, slot, path_, entries);
}

void EditTask::run(session::SessionProgram& p, uint32_t slot) {
    for (Step& step : steps) {
        if (stopping()) return;
        if (step.path.size() > client::kMaxDevicePath) continue; // longer than the device takes
        step.done = step.code == link::kRename
                        ? session::rename_request_now(p, slot, step.path, step.to)
                        : session::path_request_now(p, slot, step.code, step.path);
    }
}

void PlanTask::run(session::SessionProgram& p, uint32_t slot) {
    plan_download(
        items_, device_folder_, pc_folder_,
        [&](const std::string& folder, std::vector<link::DirEntry>& out) {
            if (stopping()) return false;
            session::list_device_folder(p, slot, folder, out);
            ++listed;
            return !stopping();
        },
        plan);
}

} // namespace orv::explorer
