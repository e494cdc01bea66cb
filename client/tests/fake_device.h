// A device in memory that answers the transfer exchange as the device server does, with faults
// on demand: refused opens, refused or damaged chunks, hostile lengths, streams that do not
// inflate, a link that breaks after a number of requests, and a hook that runs before each
// request (to cancel mid-job). It records every handle it was asked to use.
#pragma once

#include "client/transfer_channel.h"
#include "link/bytes.h"
#include "link/commands.h"
#include "link/crc32.h"
#include "link/packet.h"
#include "link/records.h"

#include <zlib.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace orv::client::testing {

class FakeDevice final : public TransferChannel {
  public:
    std::map<std::string, std::vector<uint8_t>> files;
    std::set<std::string> refuse_open; // paths whose open answers 0xFFFFFFFF
    int nak_writes = 0;                // the next n WRITEBLOCKs answer NAK
    int corrupt_reads = 0;             // the next n READBLOCK payloads have a byte flipped
    int bad_streams = 0;     // the next n READBLOCKs: flagged compressed, not a stream (CRC right)
    int hostile_lengths = 0; // the next n READBLOCK headers carry P = 0xFFFFFFFF
    int wrong_raw = 0;       // the next n READBLOCKs report R + 1
    int stale_replies = 0;   // the next n READBLOCKs answer for the chunk before (index - 1)
    int silent_acks = 0;     // the next n WRITEBLOCKs get no answer
    int break_after = -1;    // requests served before the link breaks (-1: never)
    std::function<void(uint8_t code)> before_request;
    std::vector<uint8_t> codes;      // every request's code in order
    std::set<uint32_t> used_handles; // handles named in CLOSEFILE, READBLOCK, WRITEBLOCK
    std::set<uint32_t> issued_handles;
    uint32_t compressed_writes = 0, raw_writes = 0, compressed_reads_asked = 0;

    bool send(std::span<const uint8_t> bytes) override {
        if (broken_) return false;
        if (break_after == 0) {
            broken_ = true;
            return false;
        }
        if (break_after > 0) --break_after;
        serve(bytes);
        return true;
    }

    ChannelIo receive(std::span<uint8_t> out) override {
        if (broken_) return ChannelIo::broken;
        size_t n = 0;
        while (n < out.size() && !replies_.empty()) {
            out[n++] = replies_.front();
            replies_.pop_front();
        }
        if (n == out.size()) return ChannelIo::ok;
        return ChannelIo::short_data;
    }

    void discard_pending() override { replies_.clear(); }

  private:
    struct Open {
        std::string path;
        bool write = false;
    };

    void word(uint32_t v) {
        uint8_t b[4];
        link::put_u32(b, v);
        replies_.insert(replies_.end(), b, b + 4);
    }

    std::string text_of(std::span<const uint8_t> bytes) const {
        link::ByteReader r(bytes.subspan(link::kPacketSize));
        return link::get_counted_text(r);
    }

    void serve(std::span<const uint8_t> bytes) {
        const uint8_t code = link::packet_code(bytes.data());
        if (before_request) before_request(code);
        codes.push_back(code);
        switch (code) {
        case link::kOpenRead:
        case link::kOpenWrite:
            open(text_of(bytes), code == link::kOpenWrite);
            break;
        case link::kCloseFile: {
            const uint32_t h = link::get_u32(bytes.data() + 4);
            used_handles.insert(h);
            open_.erase(h);
            break;
        }
        case link::kDeleteFile:
            word(files.erase(text_of(bytes)) ? link::kStatusAck : link::kStatusNak);
            break;
        case link::kWriteBlock:
            write_block(bytes);
            break;
        case link::kReadBlock:
            read_block(bytes);
            break;
        default:
            break;
        }
    }

    void open(const std::string& path, bool write) {
        if (refuse_open.count(path) || (!write && !files.count(path))) return word(0xFFFFFFFF);
        if (write) files[path].clear();
        const uint32_t h = next_handle_++;
        issued_handles.insert(h);
        open_[h] = {path, write};
        word(h);
    }

    void write_block(std::span<const uint8_t> bytes) {
        link::ChunkHeader h;
        link::decode(bytes, h);
        used_handles.insert(h.handle);
        if (silent_acks > 0) {
            --silent_acks;
            return;
        }
        const auto payload = bytes.subspan(link::kChunkHeaderSize);
        const bool bad = payload.size() != h.payload_length ||
                         link::crc32(payload.data(), payload.size()) != h.crc;
        if (bad || nak_writes > 0) {
            if (!bad) --nak_writes;
            return word(link::kStatusNak);
        }
        std::vector<uint8_t> raw(h.raw_length);
        if (h.flags & link::kChunkCompressed) {
            ++compressed_writes;
            uLongf n = uLongf(raw.size());
            uint8_t spare = 0;
            if (uncompress(raw.empty() ? &spare : raw.data(), &n, payload.data(),
                           uLong(payload.size())) != Z_OK ||
                n != raw.size())
                return word(link::kStatusNak);
        } else {
            ++raw_writes;
            raw.assign(payload.begin(), payload.end());
        }
        auto it = open_.find(h.handle);
        if (it != open_.end() && it->second.write) {
            std::vector<uint8_t>& f = files[it->second.path];
            const size_t at = size_t(h.index) * link::kChunkSize;
            if (f.size() < at + raw.size()) f.resize(at + raw.size());
            std::copy(raw.begin(), raw.end(), f.begin() + ptrdiff_t(at));
        }
        word(link::kStatusAck);
    }

    void read_block(std::span<const uint8_t> bytes) {
        link::ChunkHeader q;
        link::decode(bytes, q);
        used_handles.insert(q.handle);
        if (q.flags & link::kChunkCompressed) ++compressed_reads_asked;
        std::vector<uint8_t> raw;
        auto it = open_.find(q.handle);
        if (it != open_.end()) {
            const std::vector<uint8_t>& f = files[it->second.path];
            const size_t at = size_t(q.index) * link::kChunkSize;
            if (at < f.size())
                raw.assign(f.begin() + ptrdiff_t(at),
                           f.begin() + ptrdiff_t(std::min(f.size(), at + link::kChunkSize)));
        }
        std::vector<uint8_t> payload = raw;
        link::ChunkHeader r;
        r.handle = q.handle;
        r.index = q.index;
        r.raw_length = uint32_t(raw.size());
        if ((q.flags & link::kChunkCompressed) && !raw.empty()) {
            std::vector<uint8_t> z(raw.size());
            uLongf n = uLongf(z.size());
            if (compress2(z.data(), &n, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION) ==
                Z_OK) {
                z.resize(n);
                payload = z;
                r.flags = link::kChunkCompressed;
            }
        }
        // One fault per reply, so each costs exactly one retry.
        if (hostile_lengths > 0) {
            --hostile_lengths;
            r.payload_length = 0xFFFFFFFF;
            r.crc = link::crc32(payload.data(), payload.size());
        } else {
            bool faulted = true;
            if (bad_streams > 0) {
                --bad_streams;
                payload.assign(payload.size() + 8, 0xAB);
                r.flags = link::kChunkCompressed;
            } else if (wrong_raw > 0) {
                --wrong_raw;
                ++r.raw_length;
            } else if (stale_replies > 0) {
                --stale_replies;
                --r.index; // a whole, well-formed reply, only not for this chunk
            } else {
                faulted = false;
            }
            r.payload_length = uint32_t(payload.size());
            r.crc = link::crc32(payload.data(), payload.size());
            if (!faulted && corrupt_reads > 0 && !payload.empty()) {
                --corrupt_reads;
                payload[payload.size() / 2] ^= 0x40;
            }
        }
        uint8_t head[link::kChunkHeaderSize];
        link::encode(r, head);
        replies_.insert(replies_.end(), head, head + sizeof head);
        replies_.insert(replies_.end(), payload.begin(), payload.end());
    }

    std::deque<uint8_t> replies_;
    std::map<uint32_t, Open> open_;
    uint32_t next_handle_ = 0x100;
    bool broken_ = false;
};

} // namespace orv::client::testing
