// LZW coder shared by screen frames and the imaging library's GIF and TIFF codings.
//
// Two flavours of the same algorithm:
//   G  the GIF flavour: codes packed least significant bit first, the code width grows when the
//      next free code exceeds the largest code of the current width, the table is full at 4096.
//      Screen frames put the two bytes 0x00, root + 1 in front of the codes; a GIF file carries
//      the codes without them, in its own sub-blocks.
//   T  the TIFF flavour ("early change"): most significant bit first, the width grows when the
//      next free code reaches the largest code of the current width, the table is full at 4095.
// In both the clear code is 2^root, the end code clear + 1, the first free code clear + 2, the
// first width root + 1 and no code is wider than 12 bits. A full table is answered with a clear
// code of 12 bits. The growth rule also applies after the last prefix, so the end code has the
// width a decoder (which adds its last string first) reads it with. The decoder accepts strings
// up to code 4095 in both flavours, as some TIFF writers fill the table one code further.
//
// Symbols are passed one per byte (each below 2^root) in both directions; frames of nibble
// pixels unpack and pack around the coder. Buffers belong to the caller and have explicit
// capacities: the encoder never writes past its capacity and reports that the stream does not
// fit; the decoder treats its input as hostile and fails with a status, never out of bounds.
//
// An encoder or decoder object holds its tables (allocated once, a few MB for root 8); one object
// serves one thread, and any number of streams one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orv::link {

enum class LzwVariant : uint8_t { G, T };

struct LzwParams {
    LzwVariant variant = LzwVariant::G;
    unsigned root = 4;   // symbol width in bits, 2..8
    bool prefix = false; // the two bytes 0x00, root + 1 before the codes (variant G only)
    // Stream length: false gives the bytes used (the last one possibly partial); true gives
    // bits / 8 + 1, the length screen frames announce (one zero byte more when the codes end
    // on a byte boundary).
    bool extra_byte = false;
};

// Screen frames of nibble pixels: variant G, root 4, with the two-byte prefix.
inline constexpr LzwParams kLzwFrameG{LzwVariant::G, 4, true, true};
// Screen frames of 8- and 16-bit pixels: variant T on bytes.
inline constexpr LzwParams kLzwFrameT{LzwVariant::T, 8, false, true};
// GIF image data of the given minimum code size (2..8), without the frame prefix.
constexpr LzwParams lzw_gif(unsigned min_code_size) {
    return {LzwVariant::G, min_code_size, false, false};
}
// TIFF strips (compression 5) of bytes.
inline constexpr LzwParams kLzwTiff{LzwVariant::T, 8, false, false};

enum class LzwStatus : uint8_t {
    ok,
    does_not_fit, // encoder: the stream needs more than the output capacity
    bad_params,   // root outside 2..8, or a prefix asked for variant T
    bad_symbol,   // encoder: a symbol not below 2^root
    bad_prefix,   // decoder: the two-byte prefix is missing or names another root
    bad_code,     // decoder: a code above the next free code, or one that needs a missing string
    truncated,    // decoder: the input ended before the end code and before the output was full
};

struct LzwEncodeResult {
    LzwStatus status = LzwStatus::ok;
    size_t length = 0; // stream bytes written (valid when status is ok)
};

// A position in the stream being encoded, to return to with LzwEncoder::rewind.
struct LzwMark {
    size_t pos = 0;
    uint64_t acc = 0;
    unsigned nbits = 0, width = 0, maxcode = 0, next = 0, prefix = 0, run_len = 0, run_sym = 0;
    bool have_prefix = false;
    uint32_t resets = 0;
};

// Streaming encoder: begin, put the symbol rows in order, finish. After a failure (does_not_fit,
// bad_symbol) further puts are ignored and finish reports the first failure.
class LzwEncoder {
  public:
    LzwEncoder();
    ~LzwEncoder();
    LzwEncoder(const LzwEncoder&) = delete;
    LzwEncoder& operator=(const LzwEncoder&) = delete;

    // Starts a stream written to out[0, capacity).
    void begin(const LzwParams& params, uint8_t* out, size_t capacity);
    // Appends n symbols, one per byte.
    void put(const uint8_t* symbols, size_t n);
    // Appends n nibble symbols taken from packed bytes, high nibble first (root 4 or more).
    void put_nibbles(const uint8_t* packed, size_t n);
    // Appends n copies of one symbol; long runs cost a few steps per code, not per symbol.
    void put_repeated(uint8_t symbol, size_t n);
    // Writes the last prefix and the end code and gives the stream length. A stream needs at
    // least one symbol; an empty one is written as clear and end code only.
    LzwEncodeResult finish();

    // The current position, cheap to take (no table copy).
    LzwMark mark() const;
    // Returns to a mark of the current stream, also after does_not_fit: the symbols put since
    // are forgotten and the output from the mark on is written again. A mark from before the
    // last table reset is still usable; returns false and changes nothing when the table has
    // been reset more than once since the mark.
    bool rewind(const LzwMark& m);

    // True once the output capacity has been exceeded (the stream cannot be finished).
    bool failed() const;
    // Bytes completed so far (a lower bound of the final length).
    size_t bytes_written() const;

    struct State;

  private:
    std::unique_ptr<State> s_;
};

// One-shot form: encodes n symbols (one per byte) into out[0, capacity).
LzwEncodeResult lzw_encode(LzwEncoder& encoder, const LzwParams& params, const uint8_t* symbols,
                           size_t n, uint8_t* out, size_t capacity);

struct LzwDecodeResult {
    LzwStatus status = LzwStatus::ok;
    size_t produced = 0;  // symbols written to the output
    bool saw_end = false; // the end code was read (otherwise the output filled up first)
};

// Decoder. Reads codes until the end code or until the output is full (both ok); a stream that
// ends before either is `truncated`. Output symbols are written one per byte.
class LzwDecoder {
  public:
    LzwDecoder();
    ~LzwDecoder();
    LzwDecoder(const LzwDecoder&) = delete;
    LzwDecoder& operator=(const LzwDecoder&) = delete;

    // Decodes in[0, n) into out[0, capacity). With params.prefix the root is taken from the
    // stream's second byte and must equal params.root. Bytes of out beyond `produced` may be
    // overwritten. With nonzero_blocks (capacity / 64 rounded up entries, zeroed by the caller)
    // the entry of every 64-symbol block that received a non-zero symbol is set to 1 (a block
    // may also be marked without one); unmarked blocks hold only zeros.
    LzwDecodeResult decode(const LzwParams& params, const uint8_t* in, size_t n, uint8_t* out,
                           size_t capacity, uint8_t* nonzero_blocks = nullptr);
    // As decode with the map of non-zero blocks (required), into an output that holds only zeros
    // on entry: strings of zeros are not written, as they are there already, so a stream of a
    // mostly unchanged screen costs little more than its bytes. On return, whatever the status,
    // every byte outside the marked blocks is zero again; the owner zeros the marked blocks after
    // use to keep the output ready for the next stream.
    LzwDecodeResult decode_sparse(const LzwParams& params, const uint8_t* in, size_t n,
                                  uint8_t* out, size_t capacity, uint8_t* nonzero_blocks);

    struct State;

  private:
    LzwDecodeResult start(const LzwParams& params, const uint8_t* in, size_t n, uint8_t* out,
                          size_t capacity, uint8_t* map, bool sparse);

    std::unique_ptr<State> s_;
};

} // namespace orv::link
