// LocalFiles over stdio. Files of a transfer are below 2 GB (the listing's sizes are 32-bit), so
// the plain long offsets of fseek suffice on every platform.
#include "viewer/explorer/transfer_channel.h"

#include <climits>
#include <cstdio>
#include <sys/stat.h>

namespace orv::explorer {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool seek(std::FILE* f, uint64_t offset) {
    return offset <= uint64_t(LONG_MAX) && std::fseek(f, long(offset), SEEK_SET) == 0;
}

class StdioReader final : public LocalReader {
  public:
    StdioReader(FilePtr f, uint64_t size) : f_(std::move(f)), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read_at(uint64_t offset, std::span<uint8_t> out) override {
        if (out.empty()) return true;
        return seek(f_.get(), offset) &&
               std::fread(out.data(), 1, out.size(), f_.get()) == out.size();
    }

  private:
    FilePtr f_;
    uint64_t size_;
};

class StdioWriter final : public LocalWriter {
  public:
    explicit StdioWriter(FilePtr f) : f_(std::move(f)) {}
    bool write_at(uint64_t offset, std::span<const uint8_t> bytes) override {
        if (!f_) return false;
        if (bytes.empty()) return true;
        return seek(f_.get(), offset) &&
               std::fwrite(bytes.data(), 1, bytes.size(), f_.get()) == bytes.size();
    }
    bool close() override {
        if (!f_) return false;
        const bool ok = std::fclose(f_.release()) == 0;
        return ok;
    }

  private:
    FilePtr f_;
};

} // namespace

std::unique_ptr<LocalReader> StdioFiles::open_read(const std::string& path) {
    struct stat st {};
    // A folder opens under some C libraries; it is not a file to send.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) return nullptr;
    return std::make_unique<StdioReader>(std::move(f), uint64_t(st.st_size));
}

std::unique_ptr<LocalWriter> StdioFiles::create(const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f) return nullptr;
    return std::make_unique<StdioWriter>(std::move(f));
}

bool StdioFiles::remove(const std::string& path) {
    return std::remove(path.c_str()) == 0;
}

} // namespace orv::explorer
