// Files to and from the device with the checked, compressed chunk exchange.
//
// A push sends chunk k of 32768 bytes (the last one shorter, a file of a multiple of 32768
// bytes ending with an empty chunk) deflated at level 1 when that is shorter, each with its
// CRC-32; the device answers ACK or NAK and a refused chunk is sent again, 20 times at most
// before the device file is deleted. A pull asks for chunk k until a chunk shorter than 32768
// bytes ends the file; each reply is checked (lengths within a chunk, the index echoed, the
// CRC, a compressed payload inflating to exactly its raw length) and asked for again, 20 times
// at most, when it fails.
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

// Called after each chunk with the bytes done and the file's size (0 when not known).
using Progress = std::function<void(uint64_t done, uint64_t total)>;

struct TransferResult {
    uint64_t bytes = 0;
    uint32_t chunks = 0;
    uint32_t retries = 0;
};

Failure push_file(Device& d, const std::filesystem::path& local, const std::string& remote,
                  bool compress, const Progress& progress, TransferResult& result);
// `expected_size` only drives the progress display (0: unknown).
Failure pull_file(Device& d, const std::string& remote, const std::filesystem::path& local,
                  bool compress, uint64_t expected_size, const Progress& progress,
                  TransferResult& result);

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
