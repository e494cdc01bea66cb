// Transfer progress: see transfer_progress.h.
#include "client/transfer_progress.h"

#include "client/transfer_plan.h"

#include <algorithm>

namespace orv::client {

// The copy is made under the lock, so the counters and the file name belong to the same moment.
ProgressSnapshot TransferProgress::snapshot() const {
    std::lock_guard<std::mutex> g(lock_);
    return s_;
}

void TransferProgress::start_job(uint32_t file_count, uint64_t total_bytes) {
    std::lock_guard<std::mutex> g(lock_);
    // Zeroes chunk_count too, so progress_view shows nothing until start_file; the cancel flag
    // lies outside s_ and survives.
    s_ = ProgressSnapshot{};
    s_.file_count = file_count;
    s_.total_bytes = total_bytes;
}

void TransferProgress::start_file(uint32_t index, std::string name, uint64_t size,
                                  uint32_t chunk_count) {
    std::lock_guard<std::mutex> g(lock_);
    s_.current_file = index;
    s_.file_name = std::move(name);
    s_.file_size = size;
    s_.chunk_index = 0;
    s_.chunk_count = chunk_count;
}

// Adds to the job's total on each call, so a chunk that is sent again must be reported only once.
void TransferProgress::chunk_done(uint32_t next_index, uint32_t raw_length) {
    std::lock_guard<std::mutex> g(lock_);
    s_.chunk_index = next_index;
    s_.bytes_done += raw_length;
}

void TransferProgress::finish() {
    std::lock_guard<std::mutex> g(lock_);
    s_.finished = true;
}

ProgressView progress_view(const ProgressSnapshot& s, uint64_t elapsed_ms) {
    ProgressView v;
    if (s.chunk_count == 0) return v;
    v.shown = true;
    v.file_number = std::min(s.current_file + 1, s.file_count);
    v.file_count = s.file_count;
    v.file_size = s.file_size;
    // The last chunk is shorter than a full one: 2 chunks of a 40000-byte file give 65536, capped
    // to 40000.
    v.file_bytes = std::min<uint64_t>(uint64_t(s.chunk_index) * kTransferChunk, s.file_size);
    // Counted in chunks rather than bytes, so an empty file's single chunk still takes the bar to
    // 100.
    v.file_percent =
        uint32_t(std::min<uint64_t>(uint64_t(s.chunk_index) * 100 / s.chunk_count, 100));
    v.bytes_done = s.bytes_done;
    v.total_bytes = s.total_bytes;
    if (s.total_bytes != 0) {
        v.total_shown = true;
        v.total_percent = uint32_t(std::min<uint64_t>(s.bytes_done * 100 / s.total_bytes, 100));
    }
    // Rounded up and at least 1, so the division below never meets zero.
    const uint64_t seconds = std::max<uint64_t>((elapsed_ms + 999) / 1000, 1);
    v.rate = s.bytes_done / seconds;
    // More bytes than planned count as nothing left instead of wrapping. With 250000 of 1000000
    // bytes done in 5000 ms, the rate is 50000 and 15 seconds remain.
    const uint64_t left = s.total_bytes > s.bytes_done ? s.total_bytes - s.bytes_done : 0;
    const uint64_t remaining = v.rate ? left / v.rate : 0;
    v.minutes = remaining / 60;
    v.seconds = uint32_t(remaining % 60);
    return v;
}

} // namespace orv::client
