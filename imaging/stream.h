// Picture files: opening and recognising, reading pages into picture records, writing pictures.
//
// Opening reads the whole file into memory (both access kinds; this is the portable stand-in for
// mapping the file), so pictures read from a stream may borrow their pixels from it until the
// stream is closed. A stream belongs to one thread at a time.
#pragma once

#include "imaging/image.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace orv::img {

// Format codes of recognised files and of output streams.
enum Format : uint8_t {
    kFmtBmp = 0,
    kFmtBmpOther = 1,
    kFmtPcx = 3,
    kFmtDcx = 4,
    kFmtTiff = 5,
    kFmtJpeg = 6,
    kFmtTarga = 9,
    kFmtGif = 11,
    kFmtPng = 12,
    kFmtCals = 16,
};

enum AccessKind : uint8_t { kClosed = 0, kMapped = 1, kHandle = 2 };

// Files larger than this are refused with kCannotOpen rather than read into memory.
constexpr uint64_t kMaxFileBytes = 256u << 20;

struct ImageStream {
    uint8_t access = kClosed;
    uint8_t format = 0;
    uint32_t file_size = 0;
    std::vector<uint8_t> bytes;         // the whole file (reading)
    std::vector<uint32_t> page_offsets; // multi-page formats
    uint32_t page_count = 0;
    uint32_t images_written = 0;
    std::ofstream out; // writing
    bool writing = false;
};

// Opens and recognises a file. kCannotOpen, kUnrecognised, kUnsupported or kOk.
int open(const std::filesystem::path& path, ImageStream& stream, unsigned flags = 0);
// The same over bytes already in memory (tests, fuzzing).
int open_bytes(const uint8_t* data, size_t size, ImageStream& stream);
// Decodes page `page` (from 0) into `image`, whose pointer fields are cleared first.
int read(ImageStream& stream, ImageRecord& image, uint32_t page = 0, unsigned flags = 0);
// Closes the stream and releases its buffers (also flushes and closes a writing stream).
void close(ImageStream& stream);

// Creates (replaces) a file for writing pictures in `format`; flag bit 0 opens an existing file
// for reading and writing instead. kOk or kCannotOpen.
int open_write(const std::filesystem::path& path, ImageStream& stream, unsigned flags,
               uint8_t format);
// Writes one picture in the stream's format. kBadArgument for a coding the format does not take,
// a second picture for a single-picture format, or an unsupported format; nothing is written then.
int write(ImageStream& stream, const ImageRecord& image, int parameter = 0);

// Recognises a file from its first bytes (up to 4096) and its size; fills format, page count and
// page offsets. kUnrecognised or kUnsupported on failure.
int recognise(const uint8_t* head, size_t head_size, uint32_t file_size, ImageStream& stream);

} // namespace orv::img
