// Format recognition from the first 4096 bytes of a file, in a fixed order of tests (more
// specific signatures first, the weak Targa test last), with the page tables of multi-page files.
#include "imaging/bytes.h"
#include "imaging/stream.h"

#include <cstring>

namespace orv::img {

namespace {

// Identifies a file by comparing the start of its bytes with known signatures and fills an
// ImageStream with format number, page count and page offsets. Control runs from recognise through
// recognise_common to recognise_other, and the first test that matches decides, so the order of
// the tests is part of the logic. The tests share a Head, a bounded view of the bytes, and one of
// them also needs the file_size that recognise stores beforehand.
constexpr size_t kHeadBytes = 4096;
// Also covers the reads that go through Head::b without a bounds check, such as the four bytes at
// offset 14 in bmp_kind.
constexpr size_t kMinFileBytes = 50;

// Signatures are measured with strlen, so they cannot contain a zero byte; callers test such bytes
// separately with the index operator, which yields 0 past the end.
struct Head {
    const uint8_t* b;
    size_t n;
    bool at(size_t off, const char* sig) const {
        const size_t len = std::strlen(sig);
        return off + len <= n && std::memcmp(b + off, sig, len) == 0;
    }
    uint8_t operator[](size_t i) const { return i < n ? b[i] : 0; }
};

// Looks for the bytes 'R', 0, 'o', 0 at every offset, odd ones included, but only within the head.
bool has_utf16_ro(const Head& h) {
    for (size_t i = 0; i + 4 <= h.n; ++i)
        if (h.b[i] == 'R' && h.b[i + 1] == 0 && h.b[i + 2] == 'o' && h.b[i + 3] == 0) return true;
    return false;
}

bool is_compound(const Head& h) {
    static const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    return h.n >= 8 && std::memcmp(h.b, sig, 8) == 0 && has_utf16_ro(h);
}

bool is_structured_field(const Head& h) {
    if (h[0] != 'Z') return false;
    // The two bytes after the first 'Z' give a big-endian length counted from offset 1, and
    // another 'Z' must follow there: length 16 requires one at offset 17.
    const size_t at = 1 + size_t(be16(h.b + 1));
    return at < h.n && h.b[at] == 'Z';
}

bool is_structured_field_bare(const Head& h) {
    if (h[2] != 0xD3) return false;
    // Here the length comes first and counts from offset 0, with the marker as third byte of each
    // record: length 16 requires 0xD3 at offset 18.
    const size_t at = 2 + size_t(h[0]) * 256 + h[1];
    return at < h.n && h.b[at] == 0xD3;
}

bool is_targa(const Head& h) {
    static const uint8_t mpeg[4] = {0, 0, 1, 0xBA};
    const uint8_t t = h[2];
    const bool type_ok = t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11;
    // The bytes 0, 0, 1, 0xBA would pass both other conditions, hence the explicit exclusion.
    return h[1] < 2 && type_ok && std::memcmp(h.b, mpeg, 4) != 0;
}

// The BMP tests: 0 for the 40-byte header, 1 for 12 or at least 20 other than 40, -1 otherwise.
int bmp_kind(const Head& h) {
    if (!h.at(0, "BM")) return -1;
    const uint32_t size = le32(h.b + 14);
    if (size == 40) return kFmtBmp;
    if (size == 12 || size >= 20) return kFmtBmpOther;
    // "BM" with another size, such as 16, is no match, and the later tests still run.
    return -1;
}

void set_single(ImageStream& s, uint8_t format) {
    s.format = format;
    s.page_count = 1;
    s.page_offsets.assign(1, 0);
}

void set_dcx_pages(const Head& h, ImageStream& s) {
    s.format = kFmtDcx;
    s.page_offsets.clear();
    // A full head of 4096 bytes holds exactly 1023 offsets after the signature; a shorter head
    // ends the table sooner, as does a zero entry. If the first entry is zero, the page count is
    // 0.
    for (size_t off = 4; off + 4 <= h.n && off < 4 + 4 * 1023; off += 4) {
        const uint32_t page = le32(h.b + off);
        if (page == 0) break;
        s.page_offsets.push_back(page);
    }
    s.page_count = uint32_t(s.page_offsets.size());
}

// Formats this library recognises but does not decode: their page count is taken from the header
// where the format gives one, and reading them answers kUnsupported.
int recognise_other(const Head& h, ImageStream& s) {
    // set_single must run first, since it sets page_count to 1 before the header's count replaces
    // it; page_offsets keeps its single entry.
    if (h.at(0, "BIT ") && h.at(4, " FAX"))
        return set_single(s, 15), s.page_count = le16(h.b + 9), kOk;
    if (h.at(0, "\x0B\x23\x64\xC0") || h.at(0, "WINF")) return set_single(s, 14), kOk;
    if (h.at(0, "QLII") && h.at(4, "FA"))
        return set_single(s, 17), s.page_count = le16(h.b + 8), kOk;
    if (is_structured_field_bare(h)) return set_single(s, 7), kOk;
    // The mask drops the two lowest bits, so 0xAF10 to 0xAF13 match.
    if (le32(h.b) == s.file_size && (le16(h.b + 4) & 0xFFFC) == 0xAF10)
        return set_single(s, 19), kOk;
    if (h.at(0, "%PDF")) return set_single(s, 10), kOk;
    if (h.at(0, "RIFF") && h.at(8, "AVI ")) return set_single(s, 20), kOk;
    for (const char* atom : {"moov", "mdat", "skip", "pnot"})
        if (h.at(4, atom)) return set_single(s, 21), kOk;
    if (is_targa(h)) return set_single(s, kFmtTarga), kOk;
    return kUnrecognised;
}

int recognise_common(const Head& h, ImageStream& s) {
    if (h.at(0, "\x0B\x23\xC8")) return set_single(s, 22), kOk;
    if (h.at(0, "\x89PNG")) return set_single(s, kFmtPng), kOk;
    if (h.at(0, "FUJI") && h.at(11, "-RAW")) return set_single(s, 27), kOk;
    if (h.at(0, "MMOR")) return set_single(s, 26), kOk;
    // This test and the "MMOR" one must stay ahead of the plain "II" and "MM" test below, which
    // would take these files for TIFF.
    if (h.at(0, "II\x1A") && h[3] == 0) return set_single(s, 24), kOk;
    if (h[0] == 0 && h.at(1, "MRM")) return set_single(s, 25), kOk;
    if (h.at(0, "Sfff")) return set_single(s, 23), kOk;
    // A file starting with "srcd" ends here either way. Byte 775 reads as 0 when the head is
    // shorter, which gives kUnsupported.
    if (h.at(0, "srcd")) return h[775] == '1' ? (set_single(s, kFmtCals), kOk) : kUnsupported;
    // Zero is a valid kind, so only negative values mean no match.
    if (const int bmp = bmp_kind(h); bmp >= 0) return set_single(s, uint8_t(bmp)), kOk;
    if (h.at(0, "\xFF\xD8\xFF")) return set_single(s, kFmtJpeg), kOk;
    if (h.at(0, "\xB1\x68\xDE\x3A")) return set_dcx_pages(h, s), kOk;
    // Has to precede the Targa test, which would also accept the bytes 0x0A, 0, 1.
    if (h[0] == 0x0A && h[1] < 6 && h[2] == 1) return set_single(s, kFmtPcx), kOk;
    if (is_compound(h)) return set_single(s, h[60] == 2 ? 18 : 8), kOk;
    if (h.at(0, "GIF8")) return set_single(s, kFmtGif), kOk;
    if (h.at(0, "II") || h.at(0, "MM")) return set_single(s, kFmtTiff), kOk;
    if (is_structured_field(h)) return set_single(s, 13), kOk;
    return recognise_other(h, s);
}

} // namespace

// When nothing matches, stream keeps its earlier format and pages, but file_size has been
// overwritten unless the size check failed.
int recognise(const uint8_t* head, size_t head_size, uint32_t file_size, ImageStream& stream) {
    if (head_size < kMinFileBytes || file_size < kMinFileBytes) return kUnrecognised;
    const Head h{head, head_size < kHeadBytes ? head_size : kHeadBytes};
    stream.file_size = file_size;
    return recognise_common(h, stream);
}

} // namespace orv::img
