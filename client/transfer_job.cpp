// Transfer job: see transfer_job.h.
#include "client/transfer_job.h"

#include "client/transfer_plan.h"
#include "link/bytes.h"
#include "link/commands.h"
#include "link/crc32.h"
#include "link/packet.h"
#include "link/records.h"
#include "link/requests.h"

#include <array>
#include <numeric>

namespace orv::client {
namespace {

using link::kChunkHeaderSize;

// A request naming one device path: the packet, then the path as a counted text.
std::vector<uint8_t> path_request(uint8_t code, const std::string& path) {
    std::vector<uint8_t> out(link::kPacketSize + 4 + path.size() + 1);
    link::ByteWriter w(out);
    w.bytes(link::command_packet(code).data(), link::kPacketSize);
    link::put_counted_text(w, path);
    out.resize(w.ok() ? w.size() : 0);
    return out;
}

const char* outcome_text(FileOutcome o) {
    switch (o) {
    case FileOutcome::done:
        return "copied";
    case FileOutcome::source_unreadable:
        return "could not be read";
    case FileOutcome::target_unwritable:
        return "could not be written on the PC";
    case FileOutcome::device_refused:
        return "the device could not open the file";
    case FileOutcome::path_too_long:
        return "the device path is too long";
    case FileOutcome::failed_checks:
        return "the data kept arriving damaged";
    case FileOutcome::cancelled:
        return "cancelled";
    case FileOutcome::link_lost:
        return "the connection was lost";
    case FileOutcome::not_started:
        return "not copied";
    case FileOutcome::name_refused:
        return "refused: the device's name cannot be a file or folder name on the PC";
    }
    return "not copied";
}

// A refused name as the device gave it, whole (its separators are the point), with control
// bytes shown as <0D> so that none can break or hide a line of the message.
std::string shown_name(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : name) {
        if (uint8_t(c) >= 0x20) {
            out += c;
            continue;
        }
        out += '<';
        out += kHex[uint8_t(c) >> 4];
        out += kHex[uint8_t(c) & 15];
        out += '>';
    }
    return out;
}

} // namespace

TransferJob::TransferJob(JobSettings settings, std::vector<TransferEntry> entries,
                         TransferChannel& channel, LocalFiles& files, TransferProgress& progress)
    : settings_(std::move(settings)), entries_(std::move(entries)), channel_(channel),
      files_(files), progress_(progress), raw_(kTransferChunk),
      buffer_(kChunkHeaderSize + kTransferChunk), ahead_(kChunkHeaderSize + kTransferChunk) {
    results_.reserve(entries_.size());
    for (const TransferEntry& e : entries_)
        results_.push_back({e.path, FileOutcome::not_started});
    const uint64_t total =
        std::accumulate(entries_.begin(), entries_.end(), uint64_t(0),
                        [](uint64_t sum, const TransferEntry& e) { return sum + e.size; });
    progress_.start_job(uint32_t(entries_.size()), total);
}

TransferJob::~TransferJob() = default;

bool TransferJob::step() {
    switch (state_) {
    case State::next_file:
        start_file();
        break;
    case State::chunk:
        if (progress_.cancel_requested())
            end_file(FileOutcome::cancelled);
        else if (settings_.direction == Direction::upload)
            upload_chunk();
        else
            download_chunk();
        break;
    case State::over:
        return false;
    }
    return state_ != State::over;
}

void TransferJob::finish_job() {
    state_ = State::over;
    progress_.finish();
}

void TransferJob::lose_link() {
    link_lost_ = true;
    end_file(FileOutcome::link_lost);
}

bool TransferJob::open_device_file(uint8_t code, uint32_t& handle) {
    const std::vector<uint8_t> request = path_request(code, device_path_);
    std::array<uint8_t, 4> reply{};
    if (request.empty() || !channel_.send(request)) return false;
    const ChannelIo io = channel_.receive(reply);
    if (io == ChannelIo::broken) return false;
    handle = io == ChannelIo::ok ? link::get_u32(reply.data()) : kBadDeviceHandle;
    if (io != ChannelIo::ok) channel_.discard_pending();
    return true;
}

void TransferJob::start_file() {
    if (current_ >= entries_.size() || progress_.cancel_requested()) return finish_job();
    const TransferEntry& e = entries_[current_];
    const bool renamed = current_ < device_names_.size() && !device_names_[current_].empty();
    device_path_ = device_path_for(e.device_folder ? *e.device_folder : settings_.device_folder,
                                   renamed ? device_names_[current_] : e.path);
    handle_ = kBadDeviceHandle;
    failures_ = 0;
    chunk_index_ = 0;
    buffer_chunk_ = ahead_chunk_ = kNoChunk;
    size_ = e.size;
    if (e.refused) return end_file(FileOutcome::name_refused);
    if (device_path_.empty()) return end_file(FileOutcome::path_too_long);

    const bool upload = settings_.direction == Direction::upload;
    if (upload) {
        // Open the source first: a file we cannot read must not cut the device's copy to nothing.
        reader_ = files_.open_read(e.path);
        if (!reader_) return end_file(FileOutcome::source_unreadable);
        size_ = reader_->size();
    }
    chunk_count_ = chunk_count(size_);
    progress_.start_file(uint32_t(current_), std::string(last_component(e.path)), size_,
                         chunk_count_);

    uint32_t handle = kBadDeviceHandle;
    if (!open_device_file(upload ? link::kOpenWrite : link::kOpenRead, handle)) return lose_link();
    if (handle == kBadDeviceHandle) return end_file(FileOutcome::device_refused);
    handle_ = handle;
    if (!upload) {
        // The data go to a file of this job's own; the target changes only once they are whole.
        writer_ = files_.create(e.path);
        if (!writer_) return end_file(FileOutcome::target_unwritable);
    }
    state_ = State::chunk;
}

void TransferJob::chunk_accepted(uint32_t raw_length) {
    failures_ = 0;
    ++chunk_index_;
    progress_.chunk_done(chunk_index_, raw_length);
    if (chunk_index_ >= chunk_count_) end_file(FileOutcome::done);
}

void TransferJob::chunk_failed() {
    ++retries_;
    if (++failures_ >= kMaxChunkFailures) end_file(FileOutcome::failed_checks);
}

// Header and payload of chunk `index` of the open source into `out`; 0 when it cannot be read.
size_t TransferJob::pack_upload(uint32_t index, std::vector<uint8_t>& out) {
    const uint32_t raw_length = chunk_raw_length(size_, index);
    const std::span<uint8_t> raw(raw_.data(), raw_length);
    if (!reader_->read_at(uint64_t(index) * kTransferChunk, raw)) return 0;
    bool compressed = false;
    const std::span<uint8_t> payload_room(out.data() + kChunkHeaderSize, kTransferChunk);
    const size_t p = pack_chunk(raw, !settings_.usb, payload_room, compressed, deflater_);
    link::ChunkHeader h;
    h.code = link::kWriteBlock;
    h.handle = handle_;
    h.index = index;
    h.payload_length = uint32_t(p);
    h.raw_length = raw_length;
    h.crc = link::crc32(payload_room.data(), p);
    h.flags = compressed ? link::kChunkCompressed : 0;
    link::encode(h, std::span<uint8_t>(out.data(), kChunkHeaderSize));
    return kChunkHeaderSize + p;
}

void TransferJob::upload_chunk() {
    if (buffer_chunk_ != chunk_index_) {
        if (ahead_chunk_ == chunk_index_) {
            std::swap(buffer_, ahead_);
            buffer_length_ = ahead_length_;
            ahead_chunk_ = kNoChunk;
        } else if ((buffer_length_ = pack_upload(chunk_index_, buffer_)) == 0) {
            return end_file(FileOutcome::source_unreadable);
        }
        buffer_chunk_ = chunk_index_;
    }
    if (!channel_.send(std::span<const uint8_t>(buffer_.data(), buffer_length_)))
        return lose_link();

    // Reading and compressing the next chunk overlaps the link and the device's write. A read
    // that fails here is tried again, and reported, when that chunk's turn comes.
    const uint32_t next = chunk_index_ + 1;
    if (next < chunk_count_ && ahead_chunk_ != next) {
        ahead_length_ = pack_upload(next, ahead_);
        ahead_chunk_ = ahead_length_ ? next : kNoChunk;
    }

    std::array<uint8_t, 4> ack{};
    const ChannelIo io = channel_.receive(ack);
    if (io == ChannelIo::broken) return lose_link();
    if (io == ChannelIo::ok && link::get_u32(ack.data()) == link::kStatusAck)
        return chunk_accepted(chunk_raw_length(size_, chunk_index_));
    if (io != ChannelIo::ok) channel_.discard_pending();
    chunk_failed();
}

void TransferJob::download_chunk() {
    const uint32_t raw_length = chunk_raw_length(size_, chunk_index_);
    link::ChunkHeader request;
    request.code = link::kReadBlock;
    request.handle = handle_;
    request.index = chunk_index_;
    request.raw_length = raw_length;
    request.flags = settings_.usb ? 0 : link::kChunkCompressed;
    std::array<uint8_t, kChunkHeaderSize> head{};
    link::encode(request, head);
    if (!channel_.send(head)) return lose_link();

    ChannelIo io = channel_.receive(head);
    link::ChunkHeader reply;
    if (io == ChannelIo::ok) {
        link::decode(head, reply);
        // Lengths beyond one chunk cannot be read without trusting the device with our buffer;
        // the rest of such a reply is dropped and the chunk asked for again.
        if (!link::chunk_lengths_valid(reply)) {
            channel_.discard_pending();
            return chunk_failed();
        }
        io = channel_.receive(std::span<uint8_t>(buffer_.data(), reply.payload_length));
    }
    if (io == ChannelIo::broken) return lose_link();
    if (io != ChannelIo::ok) {
        channel_.discard_pending();
        return chunk_failed();
    }
    // A whole reply for another chunk or file (a late answer to a request given up) keeps the
    // stream in step but must not be written here.
    if (reply.index != chunk_index_ || reply.handle != handle_) return chunk_failed();
    const std::span<const uint8_t> payload(buffer_.data(), reply.payload_length);
    const std::span<uint8_t> raw(raw_.data(), raw_length);
    if (reply.raw_length != raw_length ||
        link::crc32(payload.data(), payload.size()) != reply.crc ||
        !unpack_chunk(payload, (reply.flags & link::kChunkCompressed) != 0, raw))
        return chunk_failed();
    if (!writer_->write_at(uint64_t(chunk_index_) * kTransferChunk, raw))
        return end_file(FileOutcome::target_unwritable);
    chunk_accepted(raw_length);
}

void TransferJob::end_file(FileOutcome outcome) {
    const bool upload = settings_.direction == Direction::upload;
    if (handle_ != kBadDeviceHandle && !link_lost_) {
        const auto close = link::word_request(link::kCloseFile, handle_);
        if (!channel_.send(close)) link_lost_ = true;
    }
    reader_.reset();
    if (link_lost_ && outcome == FileOutcome::done) outcome = FileOutcome::link_lost;
    // A download that did not end whole leaves the PC as it was: dropping the writer removes
    // only its temporary file.
    if (writer_ && outcome == FileOutcome::done && !writer_->commit())
        outcome = FileOutcome::target_unwritable;
    writer_.reset();

    if (outcome != FileOutcome::done && handle_ != kBadDeviceHandle && upload && !link_lost_) {
        // The device's partial copy goes; its answer changes nothing we could do.
        const std::vector<uint8_t> request = path_request(link::kDeleteFile, device_path_);
        std::array<uint8_t, 4> status{};
        if (!channel_.send(request) || channel_.receive(status) == ChannelIo::broken)
            link_lost_ = true;
    }
    handle_ = kBadDeviceHandle;
    results_[current_].outcome = outcome;
    ++current_;
    state_ = State::next_file;
    if (outcome == FileOutcome::cancelled || link_lost_) finish_job();
}

std::string failure_summary(const std::vector<FileResult>& results, bool user_cancelled) {
    std::string text;
    for (const FileResult& r : results) {
        if (r.outcome == FileOutcome::done) continue;
        if (user_cancelled &&
            (r.outcome == FileOutcome::cancelled || r.outcome == FileOutcome::not_started))
            continue;
        if (r.outcome == FileOutcome::name_refused)
            text += shown_name(r.path);
        else
            text += last_component(r.path);
        text += ": ";
        text += outcome_text(r.outcome);
        text += "\r\n";
    }
    return text;
}

} // namespace orv::client
