// Opening, reading and closing picture files, and the writer dispatch of output streams.
#include "imaging/stream.h"

#include "imaging/codecs.h"

#include <algorithm>
#include <system_error>

namespace orv::img {

namespace {

// An empty file succeeds here with no bytes and is left for recognise to judge. A file that yields
// fewer bytes than its reported size fails the read and gives kCannotOpen.
int read_whole_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFileBytes) return kCannotOpen;
    std::ifstream in(path, std::ios::binary);
    if (!in) return kCannotOpen;
    bytes.resize(size_t(size));
    if (size && !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
        return kCannotOpen;
    return kOk;
}

int recognise_bytes(ImageStream& stream) {
    const size_t head = std::min<size_t>(stream.bytes.size(), 4096);
    // recognise sees at most the first 4096 bytes but is told the full size, so it can compare
    // header fields with the real length.
    const int status = recognise(stream.bytes.data(), head, uint32_t(stream.bytes.size()), stream);
    if (status != kOk) {
        close(stream);
        return status;
    }
    // JPEG and movie files are read through the handle, the others from the mapped file; both
    // are in memory here.
    stream.access = (stream.format == kFmtJpeg || stream.format == 20) ? kHandle : kMapped;
    // A TIFF page directory may lie anywhere in the file, so the pages are counted over the whole
    // of it and not just the head.
    if (stream.format == kFmtTiff)
        stream.page_count = tiff_page_count({stream.bytes.data(), stream.bytes.size()});
    return kOk;
}

// The caller has checked page against page_count, so page_offsets must have an entry for each
// counted page of a DCX file. Single-picture readers are not given the page number.
int read_page(const ImageStream& s, ImageRecord& image, uint32_t page) {
    const Bytes file{s.bytes.data(), s.bytes.size()};
    switch (s.format) {
    case kFmtBmp:
    case kFmtBmpOther:
        return read_bmp(file, image);
    case kFmtPcx:
        return read_pcx(file, image);
    case kFmtDcx: {
        const uint32_t off = s.page_offsets[page];
        // Without this test file.n - off would wrap round to a huge length.
        if (off >= file.n) return kDamaged;
        return read_pcx({file.p + off, file.n - off}, image);
    }
    case kFmtTiff:
        return read_tiff(file, page, image);
    case kFmtJpeg:
        return read_jpeg(file, image);
    case kFmtTarga:
        return read_tga(file, image);
    case kFmtGif:
        return read_gif(file, image);
    case kFmtPng:
        return read_png(file, image);
    default:
        return kUnsupported;
    }
}

} // namespace

int open(const std::filesystem::path& path, ImageStream& stream, unsigned /*flags*/) {
    // Closing first lets a stream be reused: nothing from an earlier file or an unfinished output
    // stays in it.
    close(stream);
    if (const int status = read_whole_file(path, stream.bytes); status != kOk) {
        close(stream);
        return status;
    }
    return recognise_bytes(stream);
}

int open_bytes(const uint8_t* data, size_t size, ImageStream& stream) {
    close(stream);
    if (size > kMaxFileBytes) return kCannotOpen;
    // The bytes are copied, so the caller may release its buffer as soon as this returns.
    stream.bytes.assign(data, data + size);
    return recognise_bytes(stream);
}

int read(ImageStream& stream, ImageRecord& image, uint32_t page, unsigned /*flags*/) {
    // The reset comes before the checks, so the caller finds an empty record after an early return
    // as well.
    image = ImageRecord{};
    if (stream.access == kClosed || stream.writing) return kBadArgument;
    if (page >= stream.page_count) return kPageOutOfRange;
    const int status = read_page(stream, image, page);
    // A reader may fail after attaching buffers to the record; they are freed here so that a
    // failed read leaves nothing for the caller to release.
    if (status != kOk)
        image_free(image);
    else
        image.page = page;
    return status;
}

// Calling this on a closed stream is harmless, and the open functions depend on that. Records that
// borrow pixels from bytes must not be used afterwards.
void close(ImageStream& stream) {
    if (stream.out.is_open()) stream.out.close();
    stream.access = kClosed;
    stream.format = 0;
    stream.file_size = 0;
    stream.bytes.clear();
    // clear alone keeps the capacity, which may be as large as the whole file.
    stream.bytes.shrink_to_fit();
    stream.page_offsets.clear();
    stream.page_count = 0;
    stream.images_written = 0;
    stream.writing = false;
}

int open_write(const std::filesystem::path& path, ImageStream& stream, unsigned flags,
               uint8_t format) {
    close(stream);
    std::ios::openmode mode = std::ios::binary | std::ios::out;
    std::error_code ec;
    // Opening with in and out keeps the existing contents but fails on a missing file, so a
    // missing file takes the trunc branch and is created even when bit 0 is set.
    if ((flags & 1) && std::filesystem::exists(path, ec))
        mode |= std::ios::in;
    else
        mode |= std::ios::trunc;
    stream.out.open(path, mode);
    if (!stream.out) return kCannotOpen;
    stream.access = kHandle;
    stream.format = format;
    stream.writing = true;
    return kOk;
}

int write(ImageStream& stream, const ImageRecord& image, int /*parameter*/) {
    if (!stream.writing || !stream.out.is_open() || !image.data()) return kBadArgument;
    // Starting from kBadArgument covers an unknown format, a second picture and a wrong coding
    // without a branch for each.
    int status = kBadArgument;
    switch (stream.format) {
    case kFmtBmp:
        if (stream.images_written == 0) status = write_bmp(stream.out, image);
        break;
    case kFmtJpeg:
        // JPEG output copies data that is already coded; a raw picture has to go through transcode
        // first.
        if (stream.images_written == 0 && image.coding == kJpegJfif) {
            stream.out.write(reinterpret_cast<const char*>(image.data()), image.data_size);
            status = stream.out ? kOk : kCannotOpen;
        }
        break;
    case kFmtGif:
        status = write_gif(stream.out, image);
        break;
    default:
        break;
    }
    if (status == kOk) {
        // The flush brings a buffered write error out now rather than at close. The count rises
        // only after success, so a refused picture does not use up the single place in a BMP or
        // JPEG file.
        stream.out.flush();
        if (!stream.out) return kCannotOpen;
        ++stream.images_written;
    }
    return status;
}

} // namespace orv::img
