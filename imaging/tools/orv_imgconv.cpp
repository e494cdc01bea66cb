// orv_imgconv: reads any picture the imaging library reads and writes it as BMP, 24-bit BMP, GIF
// or JPEG through the same calls the viewer uses for its captures (read, transcode to raw,
// scale-and-rotate, depth change, transcode to the file's coding, write).
//
//   orv_imgconv [--format bmp|bmp24|gif|jpeg] [--rotate 0|90|180|270] [--scale PERCENT]
//               [--quality 0-3] [--subsample] INPUT OUTPUT
#include "imaging/convert.h"
#include "imaging/scale.h"
#include "imaging/stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace orv::img;

struct Options {
    std::string format, input, output;
    int rotation = 0;
    int scale_percent = 100;
    int quality = 1;
    bool subsample = false;
};

const char* status_text(int st) {
    switch (st) {
    case kNoMemory:
        return "out of memory";
    case kCannotOpen:
        return "cannot open the file, or it is shorter than its picture data";
    case kDamaged:
        return "damaged file";
    case kBadArgument:
        return "invalid argument or unsupported depth or coding";
    case kUnsupported:
        return "recognised format in an unsupported variant";
    case kDamagedData:
        return "damaged picture data";
    case kUnrecognised:
        return "unrecognised format";
    case kPageOutOfRange:
        return "page beyond the page count";
    default:
        return "failed";
    }
}

int fail(const std::string& what) {
    std::fprintf(stderr, "orv_imgconv: %s\n", what.c_str());
    return 1;
}

int fail(const std::string& what, int st) {
    return fail(what + ": " + status_text(st));
}

bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

bool parse_int(const char* text, int lo, int hi, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi) return false;
    out = int(v);
    return true;
}

bool parse_args(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--format" && has_value)
            o.format = argv[++i];
        else if (a == "--rotate" && has_value) {
            if (!parse_int(argv[++i], 0, 270, o.rotation) || o.rotation % 90)
                return error = "--rotate takes 0, 90, 180 or 270", false;
        } else if (a == "--scale" && has_value) {
            if (!parse_int(argv[++i], 1, 800, o.scale_percent))
                return error = "--scale takes a percentage from 1 to 800", false;
        } else if (a == "--quality" && has_value) {
            if (!parse_int(argv[++i], 0, 3, o.quality))
                return error = "--quality takes 0 to 3", false;
        } else if (a == "--subsample")
            o.subsample = true;
        else if (a.rfind("--", 0) == 0)
            return error = "unknown option " + a, false;
        else if (o.input.empty())
            o.input = a;
        else if (o.output.empty())
            o.output = a;
        else
            return error = "too many arguments", false;
    }
    if (o.output.empty())
        return error = "usage: orv_imgconv [--format bmp|bmp24|gif|jpeg] [--rotate 0|90|180|270] "
                       "[--scale PERCENT] [--quality 0-3] [--subsample] INPUT OUTPUT",
               false;
    if (o.format.empty()) {
        if (ends_with(o.output, ".bmp"))
            o.format = "bmp";
        else if (ends_with(o.output, ".gif"))
            o.format = "gif";
        else if (ends_with(o.output, ".jpg") || ends_with(o.output, ".jpeg"))
            o.format = "jpeg";
        else
            return error = "cannot tell the output format from " + o.output, false;
    }
    if (o.format != "bmp" && o.format != "bmp24" && o.format != "gif" && o.format != "jpeg")
        return error = "unknown format " + o.format, false;
    return true;
}

// Reads page 0 of a file into an owned raw picture, top row first.
int load(const std::string& path, ImageRecord& raw) {
    ImageStream stream;
    int st = open(path, stream);
    if (st != kOk) return st;
    ImageHolder read_image;
    st = read(stream, read_image.image);
    if (st == kOk) {
        raw.coding = kRaw;
        st = transcode(read_image.image, raw);
    }
    close(stream);
    return st;
}

// Scales and turns the picture with the viewer's scale-and-rotate.
int transform(ImageRecord& im, int rotation, int percent) {
    if (rotation == 0 && percent == 100) return kOk;
    const int step = 25600 / percent;
    if (step < kMinStep) return kBadArgument;
    const bool turned = rotation == 90 || rotation == 270;
    ImageHolder out;
    out.image = im;
    out.image.pixels = nullptr;
    out.image.palette = nullptr;
    out.image.ownership = kNotOwned;
    const int w = std::max(1, int(int64_t(turned ? im.height : im.width) * 256 / step));
    const int h = std::max(1, int(int64_t(turned ? im.width : im.height) * 256 / step));
    out.image.width = w;
    out.image.height = h;
    out.image.row_bytes = aligned_row_bytes(w, im.depth);
    if (out.image.row_bytes == 0) return kBadArgument;
    if (image_set_pixels(out.image, uint32_t(out.image.row_bytes) * uint32_t(h)) != kOk)
        return kNoMemory;
    ScaleRequest q;
    q.x_step = q.y_step = step;
    q.target_width = w;
    q.target_height = h;
    q.target_row_bytes = out.image.row_bytes;
    q.rotation = rotation;
    q.target_pixels = out.image.pixels;
    if (const int st = scale(im, q, 1); st != kOk) return st;
    out.image.row_order = uint8_t((im.row_order & ~kBottomFirst) | kTopFirst);
    out.image.palette = im.palette;
    im.palette = nullptr;
    image_free(im);
    im = out.image;
    out.image = ImageRecord{};
    return kOk;
}

bool grey_palette(const ImageRecord& im) {
    if (!im.palette) return false;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            if (im.palette[3 * i + c] != i) return false;
    return true;
}

// Brings the picture to the depth and coding the output format takes.
int prepare(ImageRecord& im, const Options& o, ImageRecord& coded, uint8_t& format) {
    if (o.format == "bmp" || o.format == "bmp24") {
        format = kFmtBmp;
        if (o.format == "bmp24") return operation(im, kOpDepth, 24);
        return kOk;
    }
    if (o.format == "gif") {
        format = kFmtGif;
        if (im.depth > 8)
            if (const int st = operation(im, kOpDepth, 8); st != kOk) return st;
        coded.coding = kLzwGif;
        return transcode(im, coded);
    }
    format = kFmtJpeg;
    if (!(im.depth == 8 && grey_palette(im)) && im.depth != 24)
        if (const int st = operation(im, kOpDepth, 24); st != kOk) return st;
    coded.coding = kJpegJfif;
    return transcode(im, coded, o.quality | (o.subsample ? 4 : 0));
}

int run(const Options& o) {
    ImageHolder picture, coded;
    if (const int st = load(o.input, picture.image); st != kOk) return fail(o.input, st);
    if (const int st = transform(picture.image, o.rotation, o.scale_percent); st != kOk)
        return fail("scale and rotate", st);
    uint8_t format = 0;
    if (const int st = prepare(picture.image, o, coded.image, format); st != kOk)
        return fail("conversion to " + o.format, st);
    const ImageRecord& out = coded.image.pixels ? coded.image : picture.image;
    ImageStream stream;
    if (const int st = open_write(o.output, stream, 0, format); st != kOk)
        return fail(o.output, st);
    const int st = write(stream, out);
    close(stream);
    if (st != kOk) {
        std::remove(o.output.c_str());
        return fail(o.output, st);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!parse_args(argc, argv, o, error)) return fail(error);
    return run(o);
}
