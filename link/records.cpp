// Encoders and decoders of the fixed-size link records, texts and the discovery datagrams.
// The directory listing lives in dir_listing.cpp.
#include "link/records.h"

#include "link/commands.h"
#include "link/packet.h"

#include <cstring>

namespace orv::link {
namespace {

constexpr char kPasswordMarker[] = "*";

size_t finish_fixed(const ByteWriter& w, size_t expected) {
    return (w.ok() && w.size() == expected) ? expected : 0;
}

void put_marker(ByteWriter& w, bool required) {
    put_fixed_text(w, required ? kPasswordMarker : "", kPasswordSize);
}

bool get_marker(ByteReader& r) {
    auto field = r.take(kPasswordSize);
    return !field.empty() && field[0] != 0;
}

} // namespace

void put_fixed_text(ByteWriter& w, std::string_view s, size_t width) {
    if (width == 0) return;
    size_t zero = s.find('\0');
    if (zero != std::string_view::npos) s = s.substr(0, zero);
    if (s.size() > width - 1) s = s.substr(0, width - 1);
    w.bytes(s);
    w.zeros(width - s.size());
}

std::string get_fixed_text(ByteReader& r, size_t width) {
    auto field = r.take(width);
    if (field.empty()) return {};
    return text_before_zero(field.first(width - 1));
}

std::string text_before_zero(std::span<const uint8_t> body) {
    const void* zero = body.empty() ? nullptr : std::memchr(body.data(), 0, body.size());
    size_t n = zero ? size_t(static_cast<const uint8_t*>(zero) - body.data()) : body.size();
    return std::string(reinterpret_cast<const char*>(body.data()), n);
}

void put_counted_text(ByteWriter& w, std::string_view s, uint32_t max_length) {
    size_t zero = s.find('\0');
    if (zero != std::string_view::npos) s = s.substr(0, zero);
    if (s.size() + 1 > max_length) {
        w.fail();
        return;
    }
    w.u32(uint32_t(s.size() + 1));
    w.bytes(s);
    w.u8(0);
}

std::string get_counted_text(ByteReader& r, uint32_t max_length) {
    uint32_t n = r.length(max_length);
    return text_before_zero(r.take(n));
}

// ---- DeviceInfoBlock ----

size_t encode(const DeviceInfoBlock& v, std::span<uint8_t> out) {
    ByteWriter w(out);
    for (uint32_t x : {v.bpp, v.width, v.height, v.orientation, v.alt_bpp, v.alt_width,
                       v.alt_height, v.alt_orientation, v.version, v.fixed_address, v.tag})
        w.u32(x);
    put_fixed_text(w, v.name, kDeviceNameSize);
    put_marker(w, v.password_required);
    return finish_fixed(w, kDeviceInfoBlockSize);
}

bool decode(std::span<const uint8_t> in, DeviceInfoBlock& v) {
    ByteReader r(in);
    for (uint32_t* x : {&v.bpp, &v.width, &v.height, &v.orientation, &v.alt_bpp, &v.alt_width,
                        &v.alt_height, &v.alt_orientation, &v.version, &v.fixed_address, &v.tag})
        *x = r.u32();
    v.name = get_fixed_text(r, kDeviceNameSize);
    v.password_required = get_marker(r);
    return r.ok();
}

// ---- palette ----

uint32_t palette_entry_count(uint32_t bpp) {
    return (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8) ? (1u << bpp) : 0;
}

size_t encode_palette_reply(std::span<const PaletteEntry> entries, std::span<uint8_t> out) {
    ByteWriter w(out);
    if (entries.size() > kMaxPaletteEntries) return 0;
    w.u32(entries.empty() ? 0 : kPaletteChangedMarker);
    for (const PaletteEntry& e : entries) {
        w.u8(e.red);
        w.u8(e.green);
        w.u8(e.blue);
        w.u8(e.unused);
    }
    return w.ok() ? w.size() : 0;
}

bool decode_palette_entries(std::span<const uint8_t> in, uint32_t bpp,
                            std::vector<PaletteEntry>& entries) {
    uint32_t n = palette_entry_count(bpp);
    if (n == 0 || in.size() < size_t(n) * 4) return false;
    ByteReader r(in);
    entries.assign(n, {});
    for (PaletteEntry& e : entries) {
        e.red = r.u8();
        e.green = r.u8();
        e.blue = r.u8();
        e.unused = r.u8();
    }
    return r.ok();
}

// ---- SysInfoReply ----

size_t encode(const SysInfoReply& v, std::span<uint8_t> out) {
    ByteWriter w(out);
    for (uint32_t x : {v.os_major, v.os_minor, v.os_build, v.total_physical, v.available_physical,
                       v.store_page_size, v.store_pages, v.object_store_size, v.object_store_free,
                       v.processor_type})
        w.u32(x);
    for (uint8_t x : {v.main_battery, v.backup_battery, v.charging, v.processors, v.memory_load})
        w.u8(x);
    w.u8(v.platform);
    w.zeros(2);
    return finish_fixed(w, kSysInfoReplySize);
}

bool decode(std::span<const uint8_t> in, SysInfoReply& v) {
    ByteReader r(in);
    for (uint32_t* x : {&v.os_major, &v.os_minor, &v.os_build, &v.total_physical,
                        &v.available_physical, &v.store_page_size, &v.store_pages,
                        &v.object_store_size, &v.object_store_free, &v.processor_type})
        *x = r.u32();
    for (uint8_t* x :
         {&v.main_battery, &v.backup_battery, &v.charging, &v.processors, &v.memory_load})
        *x = r.u8();
    v.platform = r.u8();
    r.skip(2);
    return r.ok();
}

// ---- ProgramRecord ----

size_t encode(const ProgramRecord& v, std::span<uint8_t> out) {
    ByteWriter w(out);
    w.u32(v.process_id);
    w.u32(v.window);
    put_fixed_text(w, v.exe_name, kProgramTextSize);
    put_fixed_text(w, v.window_title, kProgramTextSize);
    return finish_fixed(w, kProgramRecordSize);
}

bool decode(std::span<const uint8_t> in, ProgramRecord& v) {
    ByteReader r(in);
    v.process_id = r.u32();
    v.window = r.u32();
    v.exe_name = get_fixed_text(r, kProgramTextSize);
    v.window_title = get_fixed_text(r, kProgramTextSize);
    return r.ok();
}

size_t encode_program_list(std::span<const ProgramRecord> programs, std::span<uint8_t> out) {
    if (programs.size() > kMaxPrograms) return 0;
    size_t need = 4 + programs.size() * kProgramRecordSize;
    if (out.size() < need) return 0;
    put_u32(out.data(), uint32_t(programs.size()));
    for (size_t i = 0; i < programs.size(); ++i)
        encode(programs[i], out.subspan(4 + i * kProgramRecordSize, kProgramRecordSize));
    return need;
}

bool decode_program_list(std::span<const uint8_t> in, std::vector<ProgramRecord>& programs) {
    ByteReader r(in);
    uint32_t n = r.length(kMaxPrograms);
    if (!r.ok() || r.remaining() < size_t(n) * kProgramRecordSize) return false;
    programs.assign(n, {});
    for (ProgramRecord& p : programs)
        if (!decode(r.take(kProgramRecordSize), p)) return false;
    return true;
}

// ---- ChunkHeader ----

size_t encode(const ChunkHeader& v, std::span<uint8_t> out) {
    ByteWriter w(out);
    if (uint8_t* p = w.reserve(kPacketSize)) {
        if (v.code)
            put_command_packet(p, v.code);
        else
            std::memset(p, 0, kPacketSize);
    }
    for (uint32_t x : {v.handle, v.index, v.payload_length, v.raw_length, v.crc, v.flags, v.value})
        w.u32(x);
    return finish_fixed(w, kChunkHeaderSize);
}

bool decode_chunk_tail(std::span<const uint8_t> in, ChunkHeader& v) {
    ByteReader r(in);
    for (uint32_t* x :
         {&v.handle, &v.index, &v.payload_length, &v.raw_length, &v.crc, &v.flags, &v.value})
        *x = r.u32();
    return r.ok();
}

bool decode(std::span<const uint8_t> in, ChunkHeader& v) {
    if (in.size() < kChunkHeaderSize) return false;
    v.code = packet_code(in.data());
    return decode_chunk_tail(in.subspan(kPacketSize), v);
}

bool chunk_lengths_valid(const ChunkHeader& v) {
    if (v.payload_length > kChunkSize || v.raw_length > kChunkSize) return false;
    return (v.flags & kChunkCompressed) || v.payload_length == v.raw_length;
}

// ---- InputEvent ----

InputEvent InputEvent::mouse(uint8_t code, int x, int y) {
    InputEvent e;
    e.code = code;
    put_u16(e.data.data(), uint16_t(x));
    put_u16(e.data.data() + 2, uint16_t(y));
    return e;
}

InputEvent InputEvent::key(uint8_t code, uint8_t vk, uint8_t repeat) {
    InputEvent e;
    e.code = code;
    e.data = {vk, repeat, 0, 0};
    return e;
}

size_t encode(const InputEvent& v, std::span<uint8_t> out) {
    if (out.size() < kInputEventSize) return 0;
    put_command_packet(out.data(), v.code);
    std::memcpy(out.data() + kPacketSize, v.data.data(), v.data.size());
    return kInputEventSize;
}

std::array<uint8_t, kInputEventSize> encode(const InputEvent& v) {
    std::array<uint8_t, kInputEventSize> out{};
    encode(v, out);
    return out;
}

bool decode(std::span<const uint8_t> in, InputEvent& v) {
    if (in.size() < kInputEventSize) return false;
    uint8_t code = packet_code(in.data());
    if (!is_input_code(code)) return false;
    v.code = code;
    std::memcpy(v.data.data(), in.data() + kPacketSize, v.data.size());
    return true;
}

// ---- discovery ----

bool is_discovery_request(std::span<const uint8_t> datagram) {
    return datagram.size() == kDiscoveryRequestSize && datagram[0] == kDiscoveryMark;
}

size_t encode(const DiscoveryReply& v, std::span<uint8_t> out) {
    ByteWriter w(out);
    w.bytes(v.request.data(), v.request.size());
    put_fixed_text(w, v.name, kDiscoveryNameSize);
    put_marker(w, v.password_required);
    return finish_fixed(w, kDiscoveryReplySize);
}

bool decode(std::span<const uint8_t> in, DiscoveryReply& v) {
    if (in.size() != kDiscoveryReplySize || in[0] != kDiscoveryMark) return false;
    ByteReader r(in);
    r.bytes(v.request.data(), v.request.size());
    v.name = get_fixed_text(r, kDiscoveryNameSize);
    v.password_required = get_marker(r);
    return r.ok();
}

} // namespace orv::link
