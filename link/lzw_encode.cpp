// LZW encoder of both flavours. The string table is exact but split in two so that runs of one
// symbol (most of a delta frame is zeros) cost no table probe per symbol:
//   - strings made of one symbol repeated (s, ss, sss, ...) live in a run table per symbol: the
//     known lengths of s are always 1 .. known[s] (s^(k+1) can only be entered after s^k was
//     written), so a run of r more symbols extends the prefix in one step to the longest known
//     length and writes one code;
//   - every other string lives in a direct child table indexed by (prefix code, symbol).
// A prefix that is a pure run can only be reached through the run table, so (run, same symbol)
// is never asked of the child table. A table reset clears only the child slots that were used.
// The emitted codes are exactly those of the textbook algorithm for any input.
#include "link/lzw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace orv::link {

namespace {

constexpr unsigned kMaxCodes = 4096;
constexpr unsigned kMaxSymbols = 256;
constexpr unsigned kRunStride = kMaxCodes + 2; // run lengths 1 .. 4096 (+1 spare)

// Pending output bits and the write position; bytes go out four at a time.
struct BitSink {
    uint8_t* out = nullptr;
    size_t cap = 0;
    size_t pos = 0;
    uint64_t acc = 0;
    unsigned nbits = 0;
    bool failed = false;
};

inline void store32(BitSink& b, uint32_t v, bool lsb_first) {
    if (b.failed || b.pos + 4 > b.cap) {
        b.failed = true;
    } else if (lsb_first) {
        b.out[b.pos] = uint8_t(v);
        b.out[b.pos + 1] = uint8_t(v >> 8);
        b.out[b.pos + 2] = uint8_t(v >> 16);
        b.out[b.pos + 3] = uint8_t(v >> 24);
    } else {
        b.out[b.pos] = uint8_t(v >> 24);
        b.out[b.pos + 1] = uint8_t(v >> 16);
        b.out[b.pos + 2] = uint8_t(v >> 8);
        b.out[b.pos + 3] = uint8_t(v);
    }
    b.pos += 4;
}

template <LzwVariant V> inline void put_bits(BitSink& b, unsigned code, unsigned width) {
    if constexpr (V == LzwVariant::G) {
        b.acc |= uint64_t(code) << b.nbits;
        b.nbits += width;
        if (b.nbits >= 32) {
            store32(b, uint32_t(b.acc), true);
            b.acc >>= 32;
            b.nbits -= 32;
        }
    } else {
        b.acc = (b.acc << width) | code;
        b.nbits += width;
        if (b.nbits >= 32) {
            b.nbits -= 32;
            store32(b, uint32_t(b.acc >> b.nbits), false);
            b.acc &= (uint64_t(1) << b.nbits) - 1;
        }
    }
}

// Number of leading symbols of p[0, n) equal to s (p[0] == s is known).
inline size_t run_length(const uint8_t* p, size_t n, uint8_t s) {
    size_t i = 1;
    const uint64_t pattern = uint64_t(s) * 0x0101010101010101ull;
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        const uint64_t diff = w ^ pattern;
        if (diff != 0) {
            // The first differing byte: the lowest one in memory order.
            if constexpr (std::endian::native == std::endian::little)
                return i + size_t(__builtin_ctzll(diff) >> 3);
            else
                return i + size_t(__builtin_clzll(diff) >> 3);
        }
        i += 8;
    }
    while (i < n && p[i] == s)
        ++i;
    return i;
}

} // namespace

// The coding position of a stream: kept in locals while a row is encoded.
struct Cursor {
    unsigned width = 0, maxcode = 0, next = 0;
    unsigned prefix = 0, run_len = 0, run_sym = 0; // run_len > 0: prefix is run_sym repeated
};

struct LzwEncoder::State {
    LzwParams p;
    LzwStatus status = LzwStatus::ok;
    BitSink bits;
    Cursor k;
    unsigned clear = 0, limit = 0, nsym = 0;
    bool have_prefix = false;
    unsigned dirty_nsym = 0;          // symbol count of the child slots in use (0: all clear)
    unsigned dirty_next = 0;          // codes below this were entered since the last reset
    uint32_t resets = 0;              // table resets so far: a mark is valid while unchanged
    std::vector<uint16_t> child;      // kMaxCodes * nsym: code of (prefix, symbol), 0 = none
    std::vector<uint16_t> runs;       // kMaxSymbols * kRunStride: code of s^k at [s][k]
    std::vector<uint16_t> known;      // longest known run length per symbol
    std::vector<uint16_t> code_key_p; // prefix and symbol of every entered code, for resets
    std::vector<uint8_t> code_key_s;
    // The keys of the table before the last reset (codes below prev_end), so that a rewind to a
    // mark taken before that reset can enter them again.
    std::vector<uint16_t> prev_key_p;
    std::vector<uint8_t> prev_key_s;
    unsigned prev_end = 0;
    bool prev_valid = false;

    State()
        : child(size_t(kMaxCodes) * kMaxSymbols, 0), runs(size_t(kMaxSymbols) * kRunStride, 0),
          known(kMaxSymbols, 1), code_key_p(kMaxCodes, 0), code_key_s(kMaxCodes, 0),
          prev_key_p(kMaxCodes, 0), prev_key_s(kMaxCodes, 0) {
        for (unsigned s = 0; s < kMaxSymbols; ++s)
            runs[s * kRunStride + 1] = uint16_t(s);
    }

    // Empties the string table (only the slots entered since the last reset are touched) and
    // returns to the first width and free code.
    void reset_table(Cursor& c) {
        clear_entries();
        code_key_p.swap(prev_key_p);
        code_key_s.swap(prev_key_s);
        prev_end = dirty_next;
        prev_valid = true;
        ++resets;
        dirty_nsym = nsym;
        c.width = p.root + 1;
        c.maxcode = (1u << c.width) - 1;
        c.next = dirty_next = clear + 2;
    }

    void clear_entries() {
        if (dirty_nsym != 0) {
            for (unsigned code = clear + 2; code < dirty_next; ++code)
                child[size_t(code_key_p[code]) * dirty_nsym + code_key_s[code]] = 0;
        }
        std::fill(known.begin(), known.end(), uint16_t(1));
    }

    // Returns to the table as it was before the last reset, with the codes below `next`. A key
    // (p, s) was a run entry exactly when p was then the longest known run of s.
    void restore_previous(unsigned next) {
        clear_entries();
        code_key_p.swap(prev_key_p);
        code_key_s.swap(prev_key_s);
        prev_valid = false;
        dirty_nsym = nsym;
        for (unsigned code = clear + 2; code < next; ++code) {
            const unsigned key_p = code_key_p[code], sym = code_key_s[code];
            uint16_t* run = runs.data() + size_t(sym) * kRunStride;
            if (key_p == run[known[sym]])
                run[++known[sym]] = uint16_t(code);
            else
                child[size_t(key_p) * nsym + sym] = uint16_t(code);
        }
        --resets;
    }

    // Writes the prefix and applies the growth rule. Returns true when the new string (prefix,
    // s) may be entered as code c.next (the caller enters it and advances c.next); false when
    // the table was full and has been reset instead.
    template <LzwVariant V> bool emit(Cursor& c, BitSink& b, unsigned s) {
        put_bits<V>(b, c.prefix, c.width);
        if (V == LzwVariant::G ? c.next > c.maxcode : c.next >= c.maxcode) {
            ++c.width;
            c.maxcode = 2 * c.maxcode + 1;
        }
        if (c.next < limit) {
            code_key_p[c.next] = uint16_t(c.prefix);
            code_key_s[c.next] = uint8_t(s);
            dirty_next = c.next + 1;
            return true;
        }
        put_bits<V>(b, clear, 12);
        reset_table(c);
        return false;
    }

    // Encodes sym[0, n), or with Fill n copies of `fill` (sym unused).
    template <LzwVariant V, bool Fill> void encode(const uint8_t* sym, size_t n, uint8_t fill);
    void encode_any(const uint8_t* sym, size_t n);
    void encode_fill(uint8_t fill, size_t n);
    template <LzwVariant V> void finish_codes();
};

template <LzwVariant V, bool Fill>
void LzwEncoder::State::encode(const uint8_t* sym, size_t n, uint8_t fill) {
    BitSink b = bits;
    Cursor c = k;
    const unsigned N = nsym;
    uint16_t* const ch = child.data();
    uint16_t* const rt = runs.data();
    uint16_t* const kn = known.data();
    size_t i = 0;
    if (!have_prefix) {
        c.prefix = c.run_sym = Fill ? fill : sym[0];
        c.run_len = 1;
        have_prefix = true;
        i = 1;
    }
    while (i < n && !b.failed) {
        const unsigned s = Fill ? fill : sym[i];
        if (c.run_len != 0 && s == c.run_sym) {
            // Only avail + 1 symbols matter: the known part and the one that ends it.
            const unsigned avail = kn[s] - c.run_len;
            const size_t r =
                Fill ? std::min<size_t>(n - i, avail + 1)
                     : run_length(sym + i, std::min<size_t>(n - i, avail + 1), uint8_t(s));
            if (r <= avail) {
                c.run_len += unsigned(r);
                c.prefix = rt[s * kRunStride + c.run_len];
                i += r;
                continue;
            }
            c.run_len += avail;
            c.prefix = rt[s * kRunStride + c.run_len];
            if (emit<V>(c, b, s)) {
                rt[s * kRunStride + c.run_len + 1] = uint16_t(c.next++);
                kn[s] = uint16_t(c.run_len + 1);
            }
            i += avail + 1;
            c.prefix = s;
            c.run_len = 1;
            continue;
        }
        const unsigned code = ch[c.prefix * N + s];
        if (code != 0) {
            c.prefix = code;
            c.run_len = 0;
            ++i;
            continue;
        }
        if (emit<V>(c, b, s)) ch[c.prefix * N + s] = uint16_t(c.next++);
        c.prefix = c.run_sym = s;
        c.run_len = 1;
        ++i;
    }
    bits = b;
    k = c;
}

// The last prefix, then the end code. The growth rule is applied after the last prefix as after
// every other code, because a decoder adds its last string and widens before it reads the end
// code; the end code is therefore read at the width it is written with.
template <LzwVariant V> void LzwEncoder::State::finish_codes() {
    if (have_prefix) {
        put_bits<V>(bits, k.prefix, k.width);
        if ((V == LzwVariant::G ? k.next > k.maxcode : k.next >= k.maxcode) && k.width < 12)
            ++k.width;
    }
    put_bits<V>(bits, clear + 1, k.width);
}

void LzwEncoder::State::encode_any(const uint8_t* sym, size_t n) {
    if (p.variant == LzwVariant::G)
        encode<LzwVariant::G, false>(sym, n, 0);
    else
        encode<LzwVariant::T, false>(sym, n, 0);
    if (bits.failed) status = LzwStatus::does_not_fit;
}

void LzwEncoder::State::encode_fill(uint8_t fill, size_t n) {
    if (p.variant == LzwVariant::G)
        encode<LzwVariant::G, true>(nullptr, n, fill);
    else
        encode<LzwVariant::T, true>(nullptr, n, fill);
    if (bits.failed) status = LzwStatus::does_not_fit;
}

LzwEncoder::LzwEncoder() : s_(std::make_unique<State>()) {}
LzwEncoder::~LzwEncoder() = default;

void LzwEncoder::begin(const LzwParams& params, uint8_t* out, size_t capacity) {
    State& st = *s_;
    st.reset_table(st.k); // the previous stream's slots, with its symbol count
    st.p = params;
    st.bits = BitSink{out, capacity, 0, 0, 0, false};
    st.have_prefix = false;
    st.status = LzwStatus::ok;
    if (params.root < 2 || params.root > 8 || (params.prefix && params.variant != LzwVariant::G)) {
        st.status = LzwStatus::bad_params;
        return;
    }
    st.nsym = 1u << params.root;
    st.clear = st.nsym;
    st.limit = params.variant == LzwVariant::G ? 4096 : 4095;
    st.dirty_nsym = 0;
    st.reset_table(st.k);
    if (params.prefix) {
        if (capacity < 2) {
            st.status = LzwStatus::does_not_fit;
            return;
        }
        out[0] = 0x00;
        out[1] = uint8_t(params.root + 1);
        st.bits.pos = 2;
    }
    st.prev_valid = false;
    if (params.variant == LzwVariant::G)
        put_bits<LzwVariant::G>(st.bits, st.clear, st.k.width);
    else
        put_bits<LzwVariant::T>(st.bits, st.clear, st.k.width);
}

void LzwEncoder::put(const uint8_t* symbols, size_t n) {
    State& st = *s_;
    if (st.status != LzwStatus::ok || n == 0) return;
    if (st.p.root < 8) {
        uint8_t any = 0;
        for (size_t i = 0; i < n; ++i)
            any |= symbols[i];
        if (any >> st.p.root) {
            st.status = LzwStatus::bad_symbol;
            return;
        }
    }
    st.encode_any(symbols, n);
}

void LzwEncoder::put_repeated(uint8_t symbol, size_t n) {
    State& st = *s_;
    if (st.status != LzwStatus::ok || n == 0) return;
    if (symbol >> st.p.root) {
        st.status = LzwStatus::bad_symbol;
        return;
    }
    st.encode_fill(symbol, n);
}

void LzwEncoder::put_nibbles(const uint8_t* packed, size_t n) {
    State& st = *s_;
    if (st.status != LzwStatus::ok || n == 0) return;
    if (st.p.root < 4) {
        st.status = LzwStatus::bad_symbol;
        return;
    }
    // Unpacked in slices through a table of byte -> two symbols (high nibble first in memory).
    static const auto kPairs = [] {
        std::array<std::array<uint8_t, 2>, 256> t{};
        for (unsigned b = 0; b < 256; ++b)
            t[b] = {uint8_t(b >> 4), uint8_t(b & 15)};
        return t;
    }();
    uint8_t row[1024];
    while (n > 0 && st.status == LzwStatus::ok) {
        const size_t k = std::min<size_t>(n, sizeof row);
        for (size_t i = 0; i < k / 2; ++i)
            std::memcpy(row + 2 * i, kPairs[packed[i]].data(), 2);
        if (k & 1) row[k - 1] = packed[k / 2] >> 4;
        st.encode_any(row, k);
        packed += k / 2;
        n -= k;
    }
}

LzwEncodeResult LzwEncoder::finish() {
    State& st = *s_;
    if (st.status != LzwStatus::ok) return {st.status, 0};
    const bool lsb = st.p.variant == LzwVariant::G;
    if (lsb)
        st.finish_codes<LzwVariant::G>();
    else
        st.finish_codes<LzwVariant::T>();
    BitSink& b = st.bits;
    const size_t total_bits = b.pos * 8 + b.nbits;
    const size_t length = st.p.extra_byte ? total_bits / 8 + 1 : (total_bits + 7) / 8;
    if (b.failed || length > b.cap) {
        st.status = LzwStatus::does_not_fit;
        return {st.status, 0};
    }
    // Pending bits, padded with zeros up to `length`.
    for (size_t k = 0; b.pos < length; ++k, ++b.pos) {
        uint8_t v = 0;
        if (lsb) {
            v = uint8_t(b.acc >> (8 * k));
        } else if (b.nbits > 8 * k) {
            const unsigned left = b.nbits - unsigned(8 * k); // bits still pending from here
            v = left >= 8 ? uint8_t(b.acc >> (left - 8)) : uint8_t(b.acc << (8 - left));
        }
        b.out[b.pos] = (8 * k < b.nbits) ? v : 0;
    }
    st.have_prefix = false;
    return {LzwStatus::ok, length};
}

LzwMark LzwEncoder::mark() const {
    const State& st = *s_;
    LzwMark m;
    m.pos = st.bits.pos;
    m.acc = st.bits.acc;
    m.nbits = st.bits.nbits;
    m.width = st.k.width;
    m.maxcode = st.k.maxcode;
    m.next = st.k.next;
    m.prefix = st.k.prefix;
    m.run_len = st.k.run_len;
    m.run_sym = st.k.run_sym;
    m.have_prefix = st.have_prefix;
    m.resets = st.resets;
    return m;
}

// Codes entered since the mark are removed again: a child slot holds its own code, a run entry
// was the longest known run of its symbol. Across one reset the table before it is entered again
// from its keys (a frame cut short on noise rewinds past a reset most of the time).
bool LzwEncoder::rewind(const LzwMark& m) {
    State& st = *s_;
    const bool usable = st.status == LzwStatus::ok || st.status == LzwStatus::does_not_fit;
    if (!usable) return false;
    if (m.resets + 1 == st.resets && st.prev_valid && m.next <= st.prev_end) {
        st.restore_previous(m.next);
    } else {
        if (m.resets != st.resets || m.next > st.k.next) return false;
        for (unsigned code = st.k.next; code-- > m.next;) {
            uint16_t& slot = st.child[size_t(st.code_key_p[code]) * st.nsym + st.code_key_s[code]];
            if (slot == code)
                slot = 0;
            else
                --st.known[st.code_key_s[code]];
        }
    }
    st.bits.pos = m.pos;
    st.bits.acc = m.acc;
    st.bits.nbits = m.nbits;
    st.bits.failed = false;
    st.k = Cursor{m.width, m.maxcode, m.next, m.prefix, m.run_len, m.run_sym};
    st.have_prefix = m.have_prefix;
    st.dirty_next = m.next;
    st.status = LzwStatus::ok;
    return true;
}

bool LzwEncoder::failed() const {
    return s_->bits.failed;
}

size_t LzwEncoder::bytes_written() const {
    return s_->bits.pos;
}

LzwEncodeResult lzw_encode(LzwEncoder& encoder, const LzwParams& params, const uint8_t* symbols,
                           size_t n, uint8_t* out, size_t capacity) {
    encoder.begin(params, out, capacity);
    encoder.put(symbols, n);
    return encoder.finish();
}

} // namespace orv::link
