// One upload or download job: a list of files moved chunk by chunk over a TransferChannel.
//
// The job is a small state machine; each step() makes one exchange with the device (open a
// file, one chunk, close, delete) so the session thread can run it to its end with run() and
// the tests can stop it anywhere. Its rules, beyond the plain exchange:
// - a source that cannot be opened is skipped before the device is touched (an upload never
//   truncates the device file it could not replace);
// - a device handle is used only when the open gave one (0xFFFFFFFF is a refused open);
// - a chunk that the device refuses (upload) or that fails its checks (download: short reply,
//   lengths beyond a chunk or not the ones asked for, another chunk or handle echoed, CRC, a
//   compressed payload that does not inflate to exactly its raw length) is tried again, at most
//   kMaxChunkFailures times in a row; then the file is abandoned and its partial copy removed
//   (device file deleted; a download's temporary file removed) and the job goes on;
// - a download writes a temporary file beside its target and replaces the target only when
//   the whole file has arrived and passed its checks: a PC file the job did not create is never
//   truncated or deleted, whatever the device does;
// - an entry whose device name was refused is reported as refused and never opened or written;
// - cancel stops at the next exchange: the current file's partial copy is removed, files done
//   stay, later files are not opened;
// - a broken link ends the job at once, a download's temporary file removed;
// - every file that was not moved is in the results with its reason, for the closing message.
// Threads: one thread (the session thread) calls step()/run(); the progress record is shared.
#pragma once

#include "client/transfer_channel.h"
#include "client/transfer_progress.h"
#include "link/chunk_zlib.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::client {

inline constexpr uint32_t kMaxChunkFailures = 20;
inline constexpr uint32_t kBadDeviceHandle = 0xFFFFFFFF;

enum class Direction : uint8_t { upload, download };

struct TransferEntry {
    std::string path;  // full PC path: the source of an upload, the destination of a download
    uint64_t size = 0; // measured on the PC (upload) or shown in the device listing (download)
    // The device folder of this file when it is not the job's own (a file inside a copied
    // folder tree); "" is the device's root.
    std::optional<std::string> device_folder = std::nullopt;
    // A device name the PC refuses (see link/pc_names.h): `path` is then the device path as the
    // device listed it, and the job reports it as refused without touching the device or the PC.
    bool refused = false;
};

enum class FileOutcome : uint8_t {
    done,
    source_unreadable, // the PC file (upload) could not be opened or read
    target_unwritable, // the PC file (download) could not be created or written
    device_refused,    // the device could not open its file
    path_too_long,     // the device path exceeds the device's limit, or names no file
    failed_checks,     // too many failed chunks in a row
    cancelled,
    link_lost,
    not_started,  // after a cancel or a lost link
    name_refused, // the device's name may not become a PC name; nothing was written
};

struct FileResult {
    std::string path;
    FileOutcome outcome = FileOutcome::not_started;
};

struct JobSettings {
    Direction direction = Direction::upload;
    std::string device_folder; // "" is the device's root
    bool usb = false;          // USB links carry raw payloads in both directions
};

class TransferJob {
  public:
    TransferJob(JobSettings settings, std::vector<TransferEntry> entries, TransferChannel& channel,
                LocalFiles& files, TransferProgress& progress);
    ~TransferJob();
    TransferJob(const TransferJob&) = delete;
    TransferJob& operator=(const TransferJob&) = delete;

    // Names the files differently on the device (the command-line client's `push a b`): one name
    // per entry in entry order, an empty name keeps the PC file's last component. Before the
    // first step.
    void set_device_names(std::vector<std::string> names) { device_names_ = std::move(names); }

    // One exchange; false once the job is over.
    bool step();
    void run() {
        while (step()) {
        }
    }

    // Valid once the job is over: one result per entry, in order.
    const std::vector<FileResult>& results() const { return results_; }
    bool link_lost() const { return link_lost_; }
    uint32_t chunk_retries() const { return retries_; }

  private:
    enum class State : uint8_t { next_file, chunk, over };

    void start_file();
    void upload_chunk();
    size_t pack_upload(uint32_t index, std::vector<uint8_t>& out);
    void download_chunk();
    void chunk_failed();
    void chunk_accepted(uint32_t raw_length);
    void end_file(FileOutcome outcome);
    void finish_job();
    bool open_device_file(uint8_t code, uint32_t& handle);
    void lose_link();

    JobSettings settings_;
    std::vector<TransferEntry> entries_;
    TransferChannel& channel_;
    LocalFiles& files_;
    TransferProgress& progress_;
    std::vector<FileResult> results_;
    std::vector<std::string> device_names_;

    State state_ = State::next_file;
    size_t current_ = 0;
    std::string device_path_;
    uint32_t handle_ = kBadDeviceHandle;
    std::unique_ptr<LocalReader> reader_;
    std::unique_ptr<LocalWriter> writer_;
    uint64_t size_ = 0;
    uint32_t chunk_index_ = 0;
    uint32_t chunk_count_ = 0;
    uint32_t failures_ = 0;
    uint32_t retries_ = 0;
    bool link_lost_ = false;
    std::vector<uint8_t> raw_;    // one chunk of file data
    std::vector<uint8_t> buffer_; // header and payload sent or received
    // Uploads pack the next chunk while the device takes in the one sent: `ahead_` holds it, and
    // a chunk sent again after a failed check goes out from `buffer_` as it was.
    static constexpr uint32_t kNoChunk = 0xFFFFFFFFu;
    std::vector<uint8_t> ahead_;
    link::ChunkDeflater deflater_;
    uint32_t buffer_chunk_ = kNoChunk, ahead_chunk_ = kNoChunk;
    size_t buffer_length_ = 0, ahead_length_ = 0;
};

// The closing message of a job that did not move every file: one line per file, its name (a
// refused device name whole, control bytes shown as <0D>) and the reason. Empty when every file
// was moved. After the user's own Cancel the files it stopped (cancelled, not started) are the
// user's choice and not listed; every other failure still is.
std::string failure_summary(const std::vector<FileResult>& results, bool user_cancelled = false);

} // namespace orv::client
