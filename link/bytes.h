// Little-endian byte helpers and the two cursors every link record is built and parsed with.
//
// ByteReader walks a received span and remembers the first thing that went wrong (input too short,
// a length beyond its bound). Once failed it yields only zeros and empty results, so a parser reads
// a whole record and checks ok() once at the end. ByteWriter fills a caller-owned buffer of fixed
// capacity the same way: a write that does not fit fails the writer and writes nothing more.
// Neither allocates; any thread may use its own cursors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orv::link {

inline void put_u16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put_u32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint16_t get_u16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

enum class ByteError : uint8_t {
    none = 0,
    short_input, // fewer bytes than the record needs
    too_long,    // a length field beyond its named bound
    bad_value,   // a field whose value the record does not allow
    no_room,     // a writer ran out of capacity
};

class ByteReader {
  public:
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
    ByteReader(const uint8_t* data, size_t size) : data_(data, size) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    // Copies n bytes into out (zeros after a failure).
    void bytes(uint8_t* out, size_t n);
    // The next n bytes in place; an empty span after a failure.
    std::span<const uint8_t> take(size_t n);
    void skip(size_t n) { take(n); }
    // A u32 length that must not exceed max; otherwise fails with too_long and returns 0.
    uint32_t length(uint32_t max);

    // Records the first error only; later ones are ignored.
    void fail(ByteError e) {
        if (error_ == ByteError::none) error_ = e;
    }
    bool ok() const { return error_ == ByteError::none; }
    ByteError error() const { return error_; }
    size_t offset() const { return pos_; }
    size_t remaining() const { return ok() ? data_.size() - pos_ : 0; }

  private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    ByteError error_ = ByteError::none;
};

class ByteWriter {
  public:
    explicit ByteWriter(std::span<uint8_t> out) : out_(out) {}
    ByteWriter(uint8_t* out, size_t capacity) : out_(out, capacity) {}

    void u8(uint8_t v);
    void u16(uint16_t v);
    void u32(uint32_t v);
    void bytes(const uint8_t* p, size_t n);
    void bytes(std::string_view s) { bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    void zeros(size_t n);
    // Reserves n bytes and returns where they start (nullptr after a failure), to fill later.
    uint8_t* reserve(size_t n);
    // Marks the writer failed (a value the record cannot carry).
    void fail() { ok_ = false; }

    bool ok() const { return ok_; }
    size_t size() const { return pos_; }
    size_t capacity() const { return out_.size(); }
    size_t room() const { return out_.size() - pos_; }
    std::span<const uint8_t> written() const { return out_.first(pos_); }

  private:
    std::span<uint8_t> out_;
    size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace orv::link
