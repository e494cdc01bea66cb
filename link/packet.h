// The 4-byte CommandPacket and the two packet readers.
//
// A packet is [c, 0xFF, c, 0x11]. Its redundancy is the stream's only way to find its place
// again, so both readers are written once here, as pure functions over a small ByteSource that
// the device server's transport (server/server_transport_win.h) and the viewer's transport
// (viewer/session/) implement, and that tests and fuzzers implement over memory.
//
// The device's reader drops the 4 bytes of a damaged packet and, when one of them is a framing
// byte (0xFF or 0x11), shifts the stream once more: a COM port purges its receive queue, a USB
// port drops one byte, a socket nothing. The viewer's reader also accepts a packet whose first
// byte arrived late ([0x11, c, 0xFF, c], then the 0x11 that ends it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orv::link {

inline constexpr size_t kPacketSize = 4;
inline constexpr uint8_t kPacketMark = 0xFF;
inline constexpr uint8_t kPacketEnd = 0x11;

inline constexpr std::array<uint8_t, kPacketSize> command_packet(uint8_t code) {
    return {code, kPacketMark, code, kPacketEnd};
}
inline void put_command_packet(uint8_t* out, uint8_t code) {
    out[0] = code;
    out[1] = kPacketMark;
    out[2] = code;
    out[3] = kPacketEnd;
}
// The code of 4 bytes that form a valid packet, else 0.
inline uint8_t packet_code(const uint8_t* b) {
    return (b[1] == kPacketMark && b[3] == kPacketEnd && b[0] == b[2]) ? b[0] : 0;
}

// The device server's link kind, as its CommType setting stores it.
enum class CommType : uint32_t {
    irda = 0,        // "IRDA": IrDA stream socket
    serial = 1,      // "Serial (COM) Port": serial port handle
    lan = 2,         // "LAN": TCP socket
    wan = 3,         // "WAN / Internet": TCP socket
    active_sync = 4, // "ActiveSync": TCP socket
    usb = 5,         // "Direct USB": serial port handle
};
inline constexpr uint32_t kCommTypeCount = 6;
inline constexpr bool is_handle_kind(CommType t) {
    return t == CommType::serial || t == CommType::usb;
}
inline constexpr bool is_socket_kind(CommType t) {
    return !is_handle_kind(t);
}

// How a damaged packet shifts the stream on this source.
enum class SourceKind : uint8_t {
    socket,   // nothing more is consumed
    com_port, // the receive queue is purged
    usb_port, // one more byte is read and dropped
};

inline constexpr SourceKind source_kind(CommType t) {
    return t == CommType::serial ? SourceKind::com_port
           : t == CommType::usb  ? SourceKind::usb_port
                                 : SourceKind::socket;
}

// A byte stream a packet reader consumes. read() tries to deliver n bytes and returns how many
// it delivered (fewer when the link broke or timed out). purge_receive() discards whatever the
// link has received and not yet delivered. Called only by the thread that reads the link.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual size_t read(uint8_t* buffer, size_t n) = 0;
    virtual void purge_receive() = 0;
    virtual SourceKind kind() const = 0;
};

// The device server's reader: the command code, or 0 when no valid packet was read.
uint8_t read_device_packet(ByteSource& source);
// The viewer's tolerant reply reader: the command code, or 0.
uint8_t read_reply_packet(ByteSource& source);

// A ByteSource over bytes in memory, for tests, fuzzing and replays. purge_receive() drops
// everything not yet read.
class MemoryByteSource final : public ByteSource {
  public:
    MemoryByteSource(std::span<const uint8_t> bytes, SourceKind kind)
        : bytes_(bytes), kind_(kind) {}
    size_t read(uint8_t* buffer, size_t n) override;
    void purge_receive() override {
        purges_++;
        pos_ = bytes_.size();
    }
    SourceKind kind() const override { return kind_; }
    size_t consumed() const { return pos_; }
    size_t purges() const { return purges_; }

  private:
    std::span<const uint8_t> bytes_;
    SourceKind kind_;
    size_t pos_ = 0;
    size_t purges_ = 0;
};

} // namespace orv::link
