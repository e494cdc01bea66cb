// Files to and from the device: orv's push and pull run the client core's transfer job
// (client/transfer_job.h), the viewer's too, so both programs move files by one set of rules.
//
// The job sends chunk k of 32768 bytes (the last one shorter, a file of a multiple of 32768 bytes
// ending with an empty chunk) deflated at level 1 when that is shorter, each with its CRC-32; a
// refused chunk is sent again, 20 times at most in a row, before the device file is deleted. A
// pull asks for each chunk of the size the device's listing gives and checks every reply
// (lengths within a chunk, the chunk and handle echoed, the CRC, a compressed payload inflating to
// exactly its raw length), asking again 20 times at most in a row. Here the job runs over orv's
// link: a device that stays silent for the time-out ends the command as a time-out, a broken
// link as a connection failure.
//
// A pull writes into a temporary file beside the target and renames it into place only when
// the whole file arrived, so a failure leaves no partial file. Portable.
#pragma once

#include "cli/device.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace orv::cli {

inline constexpr int kMaxChunkAttempts = 20;

// Called after each exchange with the bytes done and the file's size.
using Progress = std::function<void(uint64_t done, uint64_t total)>;

struct TransferResult {
    uint64_t bytes = 0;
    uint32_t chunks = 0;
    uint32_t retries = 0;
};

Failure push_file(DeviceSession& d, const std::filesystem::path& local, const std::string& remote,
                  bool compress, const Progress& progress, TransferResult& result);
// `size` is the device file's size as its folder listing shows it: the job asks for exactly the
// chunks of that size.
Failure pull_file(DeviceSession& d, const std::string& remote, const std::filesystem::path& local,
                  bool compress, uint64_t size, const Progress& progress, TransferResult& result);

// The last component of a device or PC path ('\' or '/' separated); empty for "", "." and "..",
// which never name a file to create.
std::string last_component(const std::string& path);

// Writes `bytes` to `target` through a temporary file beside it renamed into place; the
// temporary is removed when anything fails. Used for screenshots too.
class AtomicFile {
  public:
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile(); // removes the temporary unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    const std::filesystem::path& temp() const { return temp_; }
    Failure commit();

  private:
    std::filesystem::path target_, temp_;
    bool committed_ = false;
};

} // namespace orv::cli
