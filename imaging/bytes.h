// Little- and big-endian readers over byte spans, and a growable output buffer whose allocation
// failures are reported instead of thrown. Internal to the imaging library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace orv::img {

inline uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A byte span with a bounds check: `has(off, n)` says whether n bytes exist at off.
struct Bytes {
    const uint8_t* p = nullptr;
    size_t n = 0;
    bool has(size_t off, size_t len) const { return off <= n && len <= n - off; }
};

// Growable output: every append checks capacity; `failed` is sticky after an allocation failure.
class ByteBuf {
  public:
    ByteBuf() = default;
    ByteBuf(const ByteBuf&) = delete;
    ByteBuf& operator=(const ByteBuf&) = delete;
    ~ByteBuf() { std::free(data_); }

    bool reserve(size_t cap) {
        if (failed_) return false;
        if (cap <= cap_) return true;
        size_t next = cap_ ? cap_ : 256;
        while (next < cap)
            next += next / 2 + 64;
        auto* q = static_cast<uint8_t*>(std::realloc(data_, next));
        if (!q) return failed_ = true, false;
        data_ = q;
        cap_ = next;
        return true;
    }
    void put(uint8_t b) {
        if (size_ < cap_ || reserve(size_ + 1)) data_[size_++] = b;
    }
    void put(const void* src, size_t len) {
        if (len == 0 || !reserve(size_ + len)) return;
        std::memcpy(data_ + size_, src, len);
        size_ += len;
    }
    void le16(unsigned v) { put(uint8_t(v)), put(uint8_t(v >> 8)); }
    void le32(uint32_t v) { le16(v & 0xFFFF), le16(v >> 16); }
    void be16(unsigned v) { put(uint8_t(v >> 8)), put(uint8_t(v)); }

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    bool failed() const { return failed_; }
    // Hands the buffer to the caller (to be freed with free_bytes); the ByteBuf becomes empty.
    uint8_t* release() {
        uint8_t* p = data_;
        data_ = nullptr;
        size_ = cap_ = 0;
        return p;
    }

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
    bool failed_ = false;
};

} // namespace orv::img
