// What a transfer job needs from the link and from the PC's file system, as two small
// interfaces: the session thread's adapter implements the channel over the connection's link,
// the tests implement it as a device in memory with faults on demand; LocalFiles has one stdio
// implementation used by both. Each object is used by one thread at a time (the job's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace orv::client {

enum class ChannelIo : uint8_t {
    ok,         // every byte asked for arrived
    short_data, // the device fell silent before the whole reply arrived: this exchange failed
    broken,     // the link is gone (closed, aborted, nothing at all within the link's time-out)
};

class TransferChannel {
  public:
    virtual ~TransferChannel() = default;
    // Sends one whole request (packet and payload); false when the link is gone.
    virtual bool send(std::span<const uint8_t> bytes) = 0;
    // Receives exactly out.size() bytes.
    virtual ChannelIo receive(std::span<uint8_t> out) = 0;
    // Drops whatever the device still sends after a damaged or short reply, so the next
    // exchange starts on a reply boundary.
    virtual void discard_pending() = 0;
};

class LocalReader {
  public:
    virtual ~LocalReader() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly out.size() bytes at `offset`; false on a short read or an error.
    virtual bool read_at(uint64_t offset, std::span<uint8_t> out) = 0;
};

// A download's file: the data go to a temporary file beside the target, made new for this
// download, and only commit() puts it in the target's place. A writer destroyed without a commit
// that succeeded removes its temporary file, so a failed or cancelled download leaves the target
// (an existing PC file or none) exactly as it was.
class LocalWriter {
  public:
    virtual ~LocalWriter() = default;
    virtual bool write_at(uint64_t offset, std::span<const uint8_t> bytes) = 0;
    // Flushes and closes the temporary file and moves it over the target; false when the data may
    // not all be on disk or the target could not be replaced (the target is then untouched).
    virtual bool commit() = 0;
};

class LocalFiles {
  public:
    virtual ~LocalFiles() = default;
    // Null when the path cannot be opened as a readable file (a folder, a locked or missing file).
    virtual std::unique_ptr<LocalReader> open_read(const std::string& path) = 0;
    // A writer for a download to `path` (see LocalWriter); `path` itself is not touched. Null
    // when no temporary file can be made beside it.
    virtual std::unique_ptr<LocalWriter> create(const std::string& path) = 0;
};

// LocalFiles over the C library (ANSI paths on Windows, as the panes hold them). The temporary
// file of a download is "~orvNNNN.part" in the target's folder: short, so a target near the
// PC's path limit still has room for it.
class StdioFiles final : public LocalFiles {
  public:
    std::unique_ptr<LocalReader> open_read(const std::string& path) override;
    std::unique_ptr<LocalWriter> create(const std::string& path) override;
};

} // namespace orv::client
