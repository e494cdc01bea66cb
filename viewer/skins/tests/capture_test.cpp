// Captures: the screen picture of every depth and mode, each format written and read back, the
// one-click name, failure without a partial file, and the clipboard DIB.
#include "viewer/skins/capture.h"

#include "imaging/convert.h"
#include "imaging/stream.h"
#include "imaging/tests/test_util.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace orv::skins {
namespace {

namespace fs = std::filesystem;

// A device screen with a recognisable pattern in every buffer and both palettes.
struct FakeScreen {
    int width = 37, height = 23; // odd sizes catch row-size mistakes
    std::vector<uint8_t> main, sixteen, device_palette, fixed_palette;

    ScreenSource source(int bpp, bool sixteen_mode) {
        const int depth = (bpp == 16 && !sixteen_mode) ? 16 : (bpp == 8 ? 8 : 4);
        const int main_row = img::aligned_row_bytes(width, bpp);
        const int four_row = img::aligned_row_bytes(width, 4);
        main.assign(size_t(main_row * height), 0);
        sixteen.assign(size_t(four_row * height), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t v = uint32_t(x * 7 + y * 3);
                uint8_t* m = &main[size_t(y * main_row)];
                if (bpp == 16) {
                    const uint16_t p = uint16_t(((x * 31 / width) << 11) |
                                                ((y * 63 / height) << 5) | ((x + y) % 32));
                    m[2 * x] = uint8_t(p), m[2 * x + 1] = uint8_t(p >> 8);
                } else if (bpp == 8) {
                    m[x] = uint8_t(v);
                }
                uint8_t& s = sixteen[size_t(y * four_row + x / 2)];
                s = uint8_t(x % 2 ? (s & 0xF0) | (v & 15) : (s & 0x0F) | (v & 15) << 4);
            }
        device_palette.resize(768);
        for (int i = 0; i < 256; ++i)
            device_palette[size_t(3 * i)] = uint8_t(i),
                                      device_palette[size_t(3 * i + 1)] = uint8_t(255 - i),
                                      device_palette[size_t(3 * i + 2)] = uint8_t(i * 37);
        fixed_palette.resize(48);
        for (int i = 0; i < 16; ++i)
            fixed_palette[size_t(3 * i)] = uint8_t(i * 16),
                                     fixed_palette[size_t(3 * i + 1)] = uint8_t(i & 8 ? 255 : 0),
                                     fixed_palette[size_t(3 * i + 2)] = uint8_t(i * 5);
        (void)depth;
        ScreenSource s;
        s.width = width, s.height = height, s.bpp = bpp, s.sixteen_colour = sixteen_mode;
        s.main_pixels = main.data(), s.sixteen_pixels = sixteen.data();
        s.device_palette = device_palette.data(), s.fixed_palette = fixed_palette.data();
        return s;
    }
};

struct ScreenCase {
    int bpp;
    bool sixteen_mode;
    int depth;
    bool from_sixteen;
    bool fixed_palette;
};
const ScreenCase kScreens[] = {
    {16, false, 16, false, false}, {16, true, 4, true, true},  {8, false, 8, false, false},
    {4, false, 4, true, false},    {2, false, 4, true, false},
};

TEST(ScreenPicture, FollowsTheScreenState) {
    for (const auto& c : kScreens) {
        FakeScreen screen;
        const ScreenSource src = screen.source(c.bpp, c.sixteen_mode);
        img::ImageHolder pic;
        ASSERT_EQ(screen_picture(src, pic.image), img::kOk) << c.bpp;
        EXPECT_EQ(pic.image.depth, c.depth);
        EXPECT_EQ(pic.image.width, 37);
        EXPECT_EQ(pic.image.ownership, img::kBorrowed);
        EXPECT_EQ(pic.image.data(), c.from_sixteen ? screen.sixteen.data() : screen.main.data());
        if (c.depth <= 8) {
            const uint8_t* rgb =
                c.fixed_palette ? screen.fixed_palette.data() : screen.device_palette.data();
            for (int i = 0; i < (c.depth == 8 ? 256 : 16); ++i) {
                EXPECT_EQ(pic.image.palette[3 * i], rgb[3 * i + 2]);
                EXPECT_EQ(pic.image.palette[3 * i + 2], rgb[3 * i]);
            }
        } else {
            EXPECT_EQ(pic.image.palette, nullptr);
        }
    }
    FakeScreen screen;
    ScreenSource bad = screen.source(8, false);
    bad.device_palette = nullptr;
    img::ImageHolder pic;
    EXPECT_EQ(screen_picture(bad, pic.image), img::kBadArgument);
    bad = screen.source(8, false);
    bad.bpp = 24;
    EXPECT_EQ(screen_picture(bad, pic.image), img::kBadArgument);
    bad = screen.source(4, false);
    bad.sixteen_pixels = nullptr;
    EXPECT_EQ(screen_picture(bad, pic.image), img::kBadArgument);
    EXPECT_EQ(pic.image.pixels, nullptr);
}

fs::path scratch_dir(const std::string& name) {
    const fs::path dir = img::test::temp_file("capture_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The picture as 24-bit blue-green-red rows, top row first.
std::vector<uint8_t> as_bgr(const img::ImageRecord& source) {
    img::ImageHolder copy;
    copy.image.coding = img::kRaw;
    EXPECT_EQ(img::transcode(source, copy.image, 1), img::kOk);
    EXPECT_EQ(img::make_owned(copy.image), img::kOk);
    if (copy.image.depth != 24) {
        EXPECT_EQ(img::operation(copy.image, img::kOpDepth, 24), img::kOk);
    }
    std::vector<uint8_t> out;
    for (int y = 0; y < copy.image.height; ++y) {
        const int stored = copy.image.top_first() ? y : copy.image.height - 1 - y;
        const uint8_t* row = copy.image.data() + size_t(stored) * size_t(copy.image.row_bytes);
        out.insert(out.end(), row, row + 3 * copy.image.width);
    }
    return out;
}

std::vector<uint8_t> read_back(const fs::path& path, img::ImageRecord& out) {
    img::ImageStream stream;
    EXPECT_EQ(img::open(path, stream), img::kOk) << path;
    EXPECT_EQ(img::read(stream, out), img::kOk) << path;
    std::vector<uint8_t> bgr = as_bgr(out);
    img::close(stream);
    return bgr;
}

TEST(WriteCapture, EveryFormatOfEveryScreenReadsBack) {
    const fs::path dir = scratch_dir("formats");
    for (const auto& c : kScreens) {
        FakeScreen screen;
        img::ImageHolder pic;
        ASSERT_EQ(screen_picture(screen.source(c.bpp, c.sixteen_mode), pic.image), img::kOk);
        const std::vector<uint8_t> expect = as_bgr(pic.image);
        for (int format = kCaptureBmp; format <= kCaptureJpeg; ++format) {
            const fs::path path = with_capture_extension(dir / ("shot" + std::to_string(c.bpp) +
                                                                (c.sixteen_mode ? "s" : "") + "_" +
                                                                std::to_string(format)),
                                                         format);
            ASSERT_EQ(write_capture(pic.image, format, path), img::kOk) << path;
            img::ImageHolder back;
            const std::vector<uint8_t> got = read_back(path, back.image);
            ASSERT_EQ(got.size(), expect.size()) << path;
            // Exact, except: 16-bit BMPs are 5-5-5 (green loses a bit), GIF of a 16-bit screen
            // goes through 3-3-2 (blue keeps 2 bits), JPEG is lossy (the pattern here is the
            // worst case for it: neighbouring pixels differ wildly).
            int limit = 0;
            if (c.depth == 16) limit = format == kCaptureGif ? 64 : (format == kCaptureBmp ? 8 : 4);
            long total = 0;
            int worst = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                const int d = std::abs(int(got[i]) - int(expect[i]));
                total += d;
                worst = std::max(worst, d);
            }
            if (format == kCaptureJpeg) {
                EXPECT_LT(double(total) / double(got.size()), 16.0) << path;
            } else {
                EXPECT_LE(worst, limit) << path;
            }
            if (format == kCaptureBmp) {
                EXPECT_EQ(back.image.depth, c.depth) << path;
            }
            if (format == kCaptureGif && c.depth == 8) {
                for (int i = 0; i < 768; ++i)
                    ASSERT_EQ(back.image.palette[i], pic.image.palette[i]) << path << " " << i;
            }
        }
    }
    fs::remove_all(dir);
}

TEST(WriteCapture, FailureLeavesNoFile) {
    const fs::path dir = scratch_dir("failure");
    FakeScreen screen;
    img::ImageHolder pic;
    ASSERT_EQ(screen_picture(screen.source(16, false), pic.image), img::kOk);

    // A missing folder, an empty picture and an unknown format all fail without a file.
    EXPECT_NE(write_capture(pic.image, kCaptureBmp, dir / "missing" / "a.BMP"), img::kOk);
    EXPECT_NE(write_capture(img::ImageRecord{}, kCaptureGif, dir / "b.GIF"), img::kOk);
    EXPECT_NE(write_capture(pic.image, 6, dir / "c.BMP"), img::kOk);
    EXPECT_TRUE(fs::is_empty(dir));

    // A capture over an existing file replaces it whole.
    const fs::path path = dir / "d.BMP";
    std::ofstream(path) << "old";
    ASSERT_EQ(write_capture(pic.image, kCaptureBmp24, path), img::kOk);
    EXPECT_GT(fs::file_size(path), 37u * 23u * 3u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(CaptureNames, ExtensionsAndOneClickNames) {
    EXPECT_EQ(with_capture_extension("shot", kCaptureGif), fs::path("shot.GIF"));
    EXPECT_EQ(with_capture_extension("shot.png", kCaptureGif), fs::path("shot.png"));
    EXPECT_EQ(with_capture_extension(fs::path("my.dir") / "shot", kCaptureJpeg),
              fs::path("my.dir") / "shot.JPG");
    EXPECT_EQ(with_capture_extension("x", 0), fs::path("x"));

    std::tm t{};
    t.tm_year = 2007 - 1900, t.tm_mon = 1, t.tm_mday = 6;
    t.tm_hour = 14, t.tm_min = 5, t.tm_sec = 9;
    const fs::path folder = "REC";
    EXPECT_EQ(one_click_name(folder, t, kCaptureJpeg, [](const fs::path&) { return false; }),
              folder / "2007-02-06;14-05-09.JPG");
    std::vector<fs::path> asked;
    const auto two_taken = [&](const fs::path& p) {
        asked.push_back(p);
        return asked.size() <= 2;
    };
    EXPECT_EQ(one_click_name(folder, t, kCaptureBmp, two_taken),
              folder / "2007-02-06;14-05-09_3.BMP");
    EXPECT_EQ(asked[1], folder / "2007-02-06;14-05-09_2.BMP");
    EXPECT_EQ(one_click_name(folder, t, kCaptureGif, [](const fs::path&) { return true; }),
              fs::path());

    // Against the disk: two captures in the same second keep both files.
    const fs::path dir = scratch_dir("oneclick");
    FakeScreen screen;
    img::ImageHolder pic;
    ASSERT_EQ(screen_picture(screen.source(8, false), pic.image), img::kOk);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(write_capture(pic.image, kCaptureGif, one_click_name(dir, t, kCaptureGif)),
                  img::kOk);
    EXPECT_TRUE(fs::exists(dir / "2007-02-06;14-05-09.GIF"));
    EXPECT_TRUE(fs::exists(dir / "2007-02-06;14-05-09_2.GIF"));
    fs::remove_all(dir);
}

TEST(CaptureFilters, ListTheFormatsInOrder) {
    const std::vector<char>& f = capture_filter_list();
    const std::string joined(f.begin(), f.end());
    EXPECT_EQ(joined, std::string("Windows BMP\0*.BMP\0Windows BMP 24bpp\0*.BMP\0GIF\0*.GIF\0"
                                  "JPEG JFIF\0*.JPG\0PNG\0*.PNG\0\0",
                                  79));
}

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The RGB rows of a PNG file as a reader sees them: every chunk's CRC checked, the IDAT data
// inflated, each row's filter byte 0; blue-green-red triples, top row first.
std::vector<uint8_t> png_as_bgr(const std::vector<uint8_t>& f, int& width, int& height) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(f.size() > 8 && std::memcmp(f.data(), signature, 8) == 0);
    std::vector<uint8_t> idat;
    bool ended = false;
    for (size_t at = 8; at + 12 <= f.size() && !ended; at += 12 + be32(&f[at])) {
        const uint32_t n = be32(&f[at]);
        EXPECT_LE(at + 12 + n, f.size());
        if (at + 12 + n > f.size()) return {};
        EXPECT_EQ(be32(&f[at + 8 + n]), uint32_t(crc32(0, &f[at + 4], uInt(4 + n))));
        const std::string type(reinterpret_cast<const char*>(&f[at + 4]), 4);
        if (type == "IHDR") {
            width = int(be32(&f[at + 8])), height = int(be32(&f[at + 12]));
            EXPECT_EQ(f[at + 16], 8);
            EXPECT_EQ(f[at + 17], 2);
        } else if (type == "IDAT") {
            idat.insert(idat.end(), &f[at + 8], &f[at + 8] + n);
        }
        ended = type == "IEND";
    }
    EXPECT_TRUE(ended);
    std::vector<uint8_t> rows(size_t(height) * (1 + 3 * size_t(width)));
    uLongf size = uLongf(rows.size());
    EXPECT_EQ(uncompress(rows.data(), &size, idat.data(), uLong(idat.size())), Z_OK);
    EXPECT_EQ(size, rows.size());
    std::vector<uint8_t> bgr;
    for (size_t y = 0; y < size_t(height); ++y) {
        const uint8_t* row = &rows[y * (1 + 3 * size_t(width))];
        EXPECT_EQ(row[0], 0);
        for (size_t x = 0; x < size_t(width); ++x)
            bgr.insert(bgr.end(), {row[1 + 3 * x + 2], row[1 + 3 * x + 1], row[1 + 3 * x]});
    }
    return bgr;
}

TEST(WriteCapture, PngOfEveryScreenHoldsItsPixels) {
    const fs::path dir = scratch_dir("png");
    for (const auto& c : kScreens) {
        FakeScreen screen;
        img::ImageHolder pic;
        ASSERT_EQ(screen_picture(screen.source(c.bpp, c.sixteen_mode), pic.image), img::kOk);
        const fs::path path =
            with_capture_extension(dir / ("shot" + std::to_string(c.bpp)), kCapturePng);
        EXPECT_EQ(path.extension(), ".PNG");
        ASSERT_EQ(write_capture(pic.image, kCapturePng, path), img::kOk) << path;
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        int width = 0, height = 0;
        const std::vector<uint8_t> got = png_as_bgr(file, width, height);
        EXPECT_EQ(width, pic.image.width);
        EXPECT_EQ(height, pic.image.height);
        // The same 24-bit pixels a 24-bit BMP holds.
        img::ImageHolder bmp24;
        ASSERT_EQ(encode_capture(pic.image, kCaptureBmp24, bmp24.image), img::kOk);
        std::vector<uint8_t> want;
        for (int y = 0; y < bmp24.image.height; ++y) {
            const int stored = bmp24.image.top_first() ? y : bmp24.image.height - 1 - y;
            const uint8_t* row =
                bmp24.image.data() + size_t(stored) * size_t(bmp24.image.row_bytes);
            want.insert(want.end(), row, row + 3 * bmp24.image.width);
        }
        EXPECT_EQ(got, want) << path;
    }
    fs::remove_all(dir);
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

TEST(PackedDib, HoldsHeaderColoursAndBottomRowFirst) {
    FakeScreen screen;
    screen.width = 240, screen.height = 320;
    img::ImageHolder four;
    ASSERT_EQ(screen_picture(screen.source(16, true), four.image), img::kOk);
    const std::vector<uint8_t> dib = packed_dib(four.image);
    ASSERT_EQ(dib.size(), 1068u + 320u * 120u);
    EXPECT_EQ(u32(dib, 0), 40u);
    EXPECT_EQ(u32(dib, 4), 240u);
    EXPECT_EQ(u32(dib, 8), 320u);
    EXPECT_EQ(dib[14], 4);
    EXPECT_EQ(u32(dib, 16), 0u);
    EXPECT_EQ(dib[40], screen.fixed_palette[2]); // entry 0: blue, green, red, 0
    EXPECT_EQ(dib[42], screen.fixed_palette[0]);
    EXPECT_EQ(dib[43], 0);
    const size_t rows = 40 + 16 * 4;
    EXPECT_TRUE(std::equal(&dib[rows], &dib[rows + 120], &screen.sixteen[319 * 120]));
    EXPECT_TRUE(std::equal(&dib[rows + 319 * 120], &dib[rows + 320 * 120], &screen.sixteen[0]));

    FakeScreen wide;
    img::ImageHolder sixteen;
    ASSERT_EQ(screen_picture(wide.source(16, false), sixteen.image), img::kOk);
    const std::vector<uint8_t> d16 = packed_dib(sixteen.image);
    EXPECT_EQ(u32(d16, 16), 3u);
    EXPECT_EQ(u32(d16, 40), 0xF800u);
    EXPECT_EQ(u32(d16, 44), 0x07E0u);
    EXPECT_EQ(u32(d16, 48), 0x001Fu);
    const size_t row = size_t(img::aligned_row_bytes(37, 16));
    EXPECT_TRUE(std::equal(&d16[52], &d16[52 + 74], &wide.main[22 * row]));
    EXPECT_TRUE(packed_dib(img::ImageRecord{}).empty());
}

} // namespace
} // namespace orv::skins
