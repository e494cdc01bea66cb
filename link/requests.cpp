// The viewer's request encoders.
#include "link/requests.h"

#include "link/commands.h"
#include "link/frame_codec.h"

#include <algorithm>

namespace orv::link {

namespace {

ByteWriter begin(std::span<uint8_t> out, size_t size, uint8_t code) {
    ByteWriter w(out.first(std::min(out.size(), size)));
    if (out.size() < size) {
        w.fail();
        return w;
    }
    uint8_t* p = w.reserve(kPacketSize);
    if (p) put_command_packet(p, code);
    return w;
}

size_t finish(const ByteWriter& w) {
    return w.ok() ? w.size() : 0;
}

std::string_view before_zero(std::string_view s) {
    const size_t zero = s.find('\0');
    return zero == std::string_view::npos ? s : s.substr(0, zero);
}

} // namespace

size_t encode_rename_request(std::string_view old_name, std::string_view new_name,
                             std::span<uint8_t> out) {
    ByteWriter w = begin(out, kRenameRequestSize, kRename);
    put_fixed_text(w, old_name, kDeviceNameSize);
    put_fixed_text(w, new_name, kDeviceNameSize);
    return finish(w);
}

size_t encode_login_request(std::string_view password, std::span<uint8_t> out) {
    ByteWriter w = begin(out, kLoginRequestSize, kLogin);
    put_fixed_text(w, password, kPasswordSize);
    return finish(w);
}

size_t text_request_size(std::string_view text) {
    return kPacketSize + 4 + std::min<size_t>(before_zero(text).size(), kMaxPathText - 1) + 1;
}

size_t encode_text_request(uint8_t code, std::string_view text, std::span<uint8_t> out) {
    text = before_zero(text);
    text = text.substr(0, std::min<size_t>(text.size(), kMaxPathText - 1));
    ByteWriter w = begin(out, text_request_size(text), code);
    put_counted_text(w, text, kMaxPathText);
    return finish(w);
}

std::array<uint8_t, kWordRequestSize> word_request(uint8_t code, uint32_t word) {
    std::array<uint8_t, kWordRequestSize> out{};
    put_command_packet(out.data(), code);
    put_u32(out.data() + kPacketSize, word);
    return out;
}

size_t paste_request_size(std::string_view text) {
    return kPacketSize + 4 + text.size();
}

size_t paste_limit(const DeviceInfoBlock& info) {
    // The device puts the text and a zero in its output buffer of (W * H + 16) * 2 bytes.
    return frame_buffer_size(info.width, info.height) - 1;
}

size_t encode_paste_request(std::string_view text, std::span<uint8_t> out) {
    ByteWriter w = begin(out, paste_request_size(text), kPaste);
    w.u32(uint32_t(text.size()));
    w.bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return finish(w);
}

size_t encode_input_batch(std::span<const uint8_t> events, std::span<uint8_t> out, size_t& taken) {
    taken = 0;
    if (out.size() < 8) return 0;
    const size_t room = std::min(out.size(), kBatchBufferSize);
    taken =
        std::min({events.size() / kInputEventSize, kMaxBatchEvents, (room - 8) / kInputEventSize});
    ByteWriter w = begin(out, 8 + taken * kInputEventSize, kInputBatch);
    w.u32(uint32_t(taken));
    w.bytes(events.data(), taken * kInputEventSize);
    return finish(w);
}

bool dir_listing_fits(const DirListingHead& head, size_t capacity) {
    const uint64_t need =
        kDirListingHeadSize + uint64_t(head.count) * kDirRecordSize + head.names_size;
    return need <= capacity;
}

bool read_dir_head(std::span<const uint8_t> in, DirListingHead& head) {
    if (in.size() < kDirListingHeadSize) return false;
    head.count = get_u32(in.data());
    head.names_size = get_u32(in.data() + 4);
    return true;
}

} // namespace orv::link
