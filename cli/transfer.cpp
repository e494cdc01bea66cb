// The chunk exchange of push and pull (see transfer.h).
#include "cli/transfer.h"

#include "link/commands.h"
#include "link/crc32.h"

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace orv::cli {
namespace {

using namespace link;
namespace fs = std::filesystem;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Deflates at level 1 into room for `raw.size()` bytes; false when the stream does not fit.
bool deflate_chunk(const std::vector<uint8_t>& raw, std::vector<uint8_t>& out) {
    if (raw.empty()) return false;
    out.resize(raw.size());
    uLongf length = uLongf(out.size());
    if (compress2(out.data(), &length, raw.data(), uLong(raw.size()), 1) != Z_OK) return false;
    out.resize(length);
    return true;
}

// Inflates a complete zlib stream of exactly `raw_length` bytes; false otherwise.
bool inflate_chunk(const std::vector<uint8_t>& payload, uint32_t raw_length,
                   std::vector<uint8_t>& out) {
    out.resize(raw_length);
    uLongf out_length = raw_length;
    uLong in_length = uLong(payload.size());
    const int rc = uncompress2(out.data(), &out_length, payload.data(), &in_length);
    return rc == Z_OK && out_length == raw_length && in_length == payload.size();
}

} // namespace

std::string last_component(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name == "." || name == "..") return {};
    return name;
}

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    temp_ = target_.parent_path() /
            ("." + target_.filename().string() + ".orv-" + std::to_string(stamp % 1000000007) +
             "-" + std::to_string(counter++));
}

AtomicFile::~AtomicFile() {
    if (!committed_) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

Failure AtomicFile::commit() {
    std::error_code ec;
    fs::rename(temp_, target_, ec);
    if (ec) return fail(kExitLocal, "cannot write " + target_.string() + ": " + ec.message());
    committed_ = true;
    return {};
}

Failure push_file(Device& d, const fs::path& local, const std::string& remote, bool compress,
                  const Progress& progress, TransferResult& result) {
    std::error_code ec;
    if (!fs::is_regular_file(local, ec)) return fail(kExitLocal, "not a file: " + local.string());
    const uint64_t size = fs::file_size(local, ec);
    if (ec) return fail(kExitLocal, "cannot read " + local.string() + ": " + ec.message());
    if (size / kChunkSize + 1 > 0xFFFFFFFFull)
        return fail(kExitLocal, "the file is too large for the link");
    File in(std::fopen(local.string().c_str(), "rb"));
    if (!in) return fail(kExitLocal, "cannot open " + local.string());

    uint32_t handle = 0;
    if (auto f = d.open_file(kOpenWrite, remote, handle)) return f;
    if (handle == kBadFileHandle) return fail(kExitDevice, "the device cannot create " + remote);

    const uint64_t chunks = size / kChunkSize + 1;
    std::vector<uint8_t> raw, packed;
    Failure failure;
    for (uint64_t k = 0; k < chunks && !failure; ++k) {
        const uint64_t left = size - k * kChunkSize;
        raw.resize(size_t(left < kChunkSize ? left : kChunkSize));
        if (!raw.empty() && std::fread(raw.data(), 1, raw.size(), in.get()) != raw.size()) {
            failure = fail(kExitLocal, "cannot read " + local.string());
            break;
        }
        const bool packed_ok = compress && deflate_chunk(raw, packed);
        const std::vector<uint8_t>& payload = packed_ok ? packed : raw;
        ChunkHeader h;
        h.code = kWriteBlock;
        h.handle = handle;
        h.index = uint32_t(k);
        h.payload_length = uint32_t(payload.size());
        h.raw_length = uint32_t(raw.size());
        h.crc = link::crc32(payload.data(), payload.size());
        h.flags = packed_ok ? kChunkCompressed : 0;
        int attempts = 0;
        for (bool accepted = false; !accepted;) {
            if ((failure = d.write_block(h, payload.data(), accepted))) return failure; // link gone
            if (!accepted && ++attempts >= kMaxChunkAttempts) {
                failure = fail(kExitDevice, "the device refused chunk " + std::to_string(k) +
                                                " of " + remote + " " +
                                                std::to_string(kMaxChunkAttempts) + " times");
                break;
            }
            if (!accepted) result.retries++;
        }
        if (failure) break;
        result.bytes += raw.size();
        result.chunks++;
        if (progress) progress(result.bytes, size);
    }
    d.close_file(handle);
    if (failure) (void)d.remove(remote); // no partial file stays on the device
    return failure;
}

Failure pull_file(Device& d, const std::string& remote, const fs::path& local, bool compress,
                  uint64_t expected_size, const Progress& progress, TransferResult& result) {
    uint32_t handle = 0;
    if (auto f = d.open_file(kOpenRead, remote, handle)) return f;
    if (handle == kBadFileHandle) return fail(kExitDevice, "the device cannot open " + remote);

    AtomicFile target(local);
    Failure failure;
    {
        File out(std::fopen(target.temp().string().c_str(), "wb"));
        if (!out)
            failure = fail(kExitLocal, "cannot create a file in " + local.parent_path().string());
        ChunkHeader reply;
        std::vector<uint8_t> payload, raw;
        for (uint32_t k = 0; !failure; ++k) {
            int attempts = 0;
            const std::vector<uint8_t>* data = nullptr;
            while (!data) {
                if ((failure = d.read_block(handle, k, compress, reply, payload))) break;
                const bool crc_ok = link::crc32(payload.data(), payload.size()) == reply.crc;
                if (crc_ok && !(reply.flags & kChunkCompressed))
                    data = &payload;
                else if (crc_ok && inflate_chunk(payload, reply.raw_length, raw))
                    data = &raw;
                else if (++attempts >= kMaxChunkAttempts) {
                    failure = fail(kExitDevice, "chunk " + std::to_string(k) + " of " + remote +
                                                    " failed its check " +
                                                    std::to_string(kMaxChunkAttempts) + " times");
                } else {
                    result.retries++;
                }
                if (failure) break;
            }
            if (failure) break;
            if (!data->empty() &&
                std::fwrite(data->data(), 1, reply.raw_length, out.get()) != reply.raw_length) {
                failure = fail(kExitLocal, "cannot write " + local.string());
                break;
            }
            result.bytes += reply.raw_length;
            result.chunks++;
            if (progress) progress(result.bytes, expected_size);
            if (reply.raw_length < kChunkSize) break;
            if (k == 0xFFFFFFFEu) failure = fail(kExitDevice, "the device file does not end");
        }
        if (out && std::fflush(out.get()) != 0 && !failure)
            failure = fail(kExitLocal, "cannot write " + local.string());
    }
    if (failure.code != kExitConnection && failure.code != kExitTimeout) d.close_file(handle);
    if (failure) return failure;
    return target.commit();
}

} // namespace orv::cli
