// The progress of a running transfer, shared between the job (the session thread writes it after
// every exchange) and the progress dialog (the GUI thread reads a snapshot on the explorer's
// timer). One mutex guards the counters and the current file's name; the cancel request is an
// atomic the job polls between exchanges. The display figures are pure arithmetic over a
// snapshot, in 64 bits so that totals beyond 2 GB neither overflow nor go negative.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace orv::client {

struct ProgressSnapshot {
    uint32_t file_count = 0;
    uint32_t current_file = 0; // index of the file being moved
    std::string file_name;     // its last component, for the dialog's name field
    uint64_t file_size = 0;
    uint32_t chunk_index = 0;
    uint32_t chunk_count = 0; // 0 before the first file starts
    uint64_t bytes_done = 0;  // raw bytes of accepted chunks, whole job
    uint64_t total_bytes = 0;
    bool finished = false;
};

class TransferProgress {
  public:
    // Any thread.
    ProgressSnapshot snapshot() const;
    void request_cancel() { cancel_ = true; }
    bool cancel_requested() const { return cancel_; }
    // The GUI thread, before it hands a new job over (a cancel stays set until then).
    void clear_cancel() { cancel_ = false; }

    // The job's thread.
    void start_job(uint32_t file_count, uint64_t total_bytes);
    void start_file(uint32_t index, std::string name, uint64_t size, uint32_t chunk_count);
    void chunk_done(uint32_t next_index, uint32_t raw_length);
    void finish();

  private:
    mutable std::mutex lock_;
    ProgressSnapshot s_;
    std::atomic<bool> cancel_{false};
};

// The figures of the progress dialog's lines and bars for a snapshot taken `elapsed_ms` after
// the dialog opened.
struct ProgressView {
    bool shown = false;       // false before the first chunk plan: leave the dialog as it is
    uint32_t file_number = 0; // "%d of %d Files"
    uint32_t file_count = 0;
    uint64_t file_bytes = 0; // "%d of %d Bytes"
    uint64_t file_size = 0;
    uint32_t file_percent = 0; // file bar, 0 to 100
    bool total_shown = false;  // total bar and line; not while the total is 0
    uint32_t total_percent = 0;
    uint64_t bytes_done = 0; // "%d of %d Total Bytes"
    uint64_t total_bytes = 0;
    uint64_t rate = 0; // "%d Bps, %02d:%02d remaining"
    uint64_t minutes = 0;
    uint32_t seconds = 0;
};

ProgressView progress_view(const ProgressSnapshot& s, uint64_t elapsed_ms);

} // namespace orv::client
