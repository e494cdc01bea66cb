// Table-driven CRC-32 with slicing by eight: frames are checked on every update, so the check runs
// near memory speed instead of a byte per table lookup. On x86 processors with carry-less
// multiplication the bulk of a long buffer is folded 64 bytes at a time instead (several times
// the table's speed; a noisy 16-bit frame's payload is most of a megabyte); the choice is made
// once, at the first call, and both paths give the same register.
#include "link/crc32.h"

#include <array>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) &&                             \
    (defined(__GNUC__) || defined(__clang__))
#define ORV_CRC_FOLD 1
#include <emmintrin.h>
#include <wmmintrin.h>
#endif

namespace orv::link {
namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables make_tables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s)
            t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = make_tables();

uint32_t crc32_sliced(const uint8_t* data, size_t n, uint32_t crc) {
    const auto& t = kTables;
    while (n >= 8) {
        uint32_t lo = crc ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                             uint32_t(data[3]) << 24);
        uint32_t hi = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                      uint32_t(data[7]) << 24;
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        data += 8;
        n -= 8;
    }
    while (n--)
        crc = (crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF];
    return crc;
}

#if defined(ORV_CRC_FOLD)

// Folding constants of the reflected polynomial: x^(4*128+32), x^(4*128-32) mod P (four lanes
// of 16 bytes), x^(128+32), x^(128-32) (one lane), x^64 (to 64 bits), then P and the Barrett
// quotient for the last reduction to 32 bits, each bit-reflected.
constexpr uint64_t kFold4[2] = {0x0154442bd4, 0x01c6e41596};
constexpr uint64_t kFold1[2] = {0x01751997d0, 0x00ccaa009e};
constexpr uint64_t kFold64 = 0x0163cd6124;
constexpr uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};

#define ORV_FOLD_TARGET __attribute__((target("pclmul,sse2")))

ORV_FOLD_TARGET inline __m128i load(const uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

ORV_FOLD_TARGET inline __m128i pair(const uint64_t* k) {
    return _mm_set_epi64x(static_cast<long long>(k[1]), static_cast<long long>(k[0]));
}

// a carried forward over the distance k stands for, onto the data it lands on.
ORV_FOLD_TARGET inline __m128i fold(__m128i a, __m128i k, __m128i data) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)), data);
}

// The register after n bytes (n >= 64, a multiple of 16).
ORV_FOLD_TARGET uint32_t crc32_fold(const uint8_t* p, size_t n, uint32_t crc) {
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    n -= 64;
    __m128i k = pair(kFold4);
    for (; n >= 64; n -= 64, p += 64) {
        x1 = fold(x1, k, load(p));
        x2 = fold(x2, k, load(p + 16));
        x3 = fold(x3, k, load(p + 32));
        x4 = fold(x4, k, load(p + 48));
    }
    k = pair(kFold1);
    x1 = fold(x1, k, x2);
    x1 = fold(x1, k, x3);
    x1 = fold(x1, k, x4);
    for (; n >= 16; n -= 16, p += 16)
        x1 = fold(x1, k, load(p));
    // 128 bits to 64, then to 32 by Barrett reduction.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
    const __m128i high = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32),
                              _mm_set_epi64x(0, static_cast<long long>(kFold64)), 0x00);
    x1 = _mm_xor_si128(x1, high);
    k = pair(kBarrett);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), k, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool can_fold() {
    static const bool yes = __builtin_cpu_supports("pclmul");
    return yes;
}

#endif

} // namespace

uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc) {
#if defined(ORV_CRC_FOLD)
    // Below a few hundred bytes the table is as fast and needs no set-up.
    if (n >= 256 && can_fold()) {
        const size_t bulk = n & ~size_t(15);
        crc = crc32_fold(data, bulk, crc);
        data += bulk;
        n -= bulk;
    }
#endif
    return crc32_sliced(data, n, crc);
}

} // namespace orv::link
