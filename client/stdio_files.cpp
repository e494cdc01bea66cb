// LocalFiles over stdio. Files of a transfer are below 2 GB (the listing's sizes are 32-bit), so
// the plain long offsets of fseek suffice on every platform. A download writes a temporary file
// of its own and replaces its target only once the file is whole (see transfer_channel.h).
#include "client/transfer_channel.h"

#include "client/local_file_ops.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <sys/stat.h>

namespace orv::client {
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
    StdioWriter(FilePtr f, std::string temp, std::string target)
        : f_(std::move(f)), temp_(std::move(temp)), target_(std::move(target)) {}
    ~StdioWriter() override {
        if (committed_) return;
        f_.reset();
        std::remove(temp_.c_str());
    }
    bool write_at(uint64_t offset, std::span<const uint8_t> bytes) override {
        if (!f_) return false;
        if (bytes.empty()) return true;
        return seek(f_.get(), offset) &&
               std::fwrite(bytes.data(), 1, bytes.size(), f_.get()) == bytes.size();
    }
    bool commit() override {
        if (!f_) return false;
        if (std::fclose(f_.release()) != 0) return false;
        committed_ = replace_file(temp_, target_);
        return committed_;
    }

  private:
    FilePtr f_;
    std::string temp_, target_;
    bool committed_ = false;
};

// The folder part of a PC path, with its separator ("" for a bare name).
std::string folder_of(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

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
    static std::atomic<uint32_t> counter{0};
    const std::string folder = folder_of(path);
    const uint32_t seed =
        uint32_t(std::chrono::steady_clock::now().time_since_epoch().count() / 1000);
    // A name taken by any other file is passed over: the temporary file is always new.
    for (int attempt = 0; attempt < 32; ++attempt) {
        char name[24];
        std::snprintf(name, sizeof name, "~orv%04x.part",
                      unsigned((seed + counter.fetch_add(1) * 7919u) & 0xFFFFu));
        const std::string temp = folder + name;
        if (FilePtr f(create_new_file(temp)); f)
            return std::make_unique<StdioWriter>(std::move(f), temp, path);
    }
    return nullptr;
}

} // namespace orv::client
