// Cursor implementations for bytes.h: every read and write is bounds-checked against the span.
#include "link/bytes.h"

#include <cstring>

namespace orv::link {

std::span<const uint8_t> ByteReader::take(size_t n) {
    if (!ok()) return {};
    if (n > data_.size() - pos_) {
        fail(ByteError::short_input);
        return {};
    }
    auto piece = data_.subspan(pos_, n);
    pos_ += n;
    return piece;
}

uint8_t ByteReader::u8() {
    auto p = take(1);
    return p.empty() ? 0 : p[0];
}

uint16_t ByteReader::u16() {
    auto p = take(2);
    return p.empty() ? 0 : get_u16(p.data());
}

uint32_t ByteReader::u32() {
    auto p = take(4);
    return p.empty() ? 0 : get_u32(p.data());
}

void ByteReader::bytes(uint8_t* out, size_t n) {
    auto p = take(n);
    if (p.empty()) {
        if (n) std::memset(out, 0, n);
        return;
    }
    std::memcpy(out, p.data(), n);
}

uint32_t ByteReader::length(uint32_t max) {
    uint32_t v = u32();
    if (v > max) {
        fail(ByteError::too_long);
        return 0;
    }
    return v;
}

uint8_t* ByteWriter::reserve(size_t n) {
    if (!ok_) return nullptr;
    if (n > out_.size() - pos_) {
        ok_ = false;
        return nullptr;
    }
    uint8_t* p = out_.data() + pos_;
    pos_ += n;
    return p;
}

void ByteWriter::u8(uint8_t v) {
    if (uint8_t* p = reserve(1)) *p = v;
}

void ByteWriter::u16(uint16_t v) {
    if (uint8_t* p = reserve(2)) put_u16(p, v);
}

void ByteWriter::u32(uint32_t v) {
    if (uint8_t* p = reserve(4)) put_u32(p, v);
}

void ByteWriter::bytes(const uint8_t* src, size_t n) {
    uint8_t* p = reserve(n);
    if (p && n) std::memcpy(p, src, n);
}

void ByteWriter::zeros(size_t n) {
    uint8_t* p = reserve(n);
    if (p && n) std::memset(p, 0, n);
}

} // namespace orv::link
