// Skin pictures: any decoded format becomes raw, owned, top row first and at least 16 bits.
#include "viewer/skins/skin_picture.h"

#include "imaging/tests/test_util.h"

#include <gtest/gtest.h>

namespace orv::skins {
namespace {

using img::test::Buf;

std::filesystem::path write_file(const std::string& name, const Buf& bytes) {
    const auto path = img::test::temp_file("skin_" + name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

uint16_t pixel16(const img::ImageRecord& im, int x, int y) {
    const uint8_t* row = im.data() + size_t(y) * size_t(im.row_bytes);
    return uint16_t(row[2 * x] | row[2 * x + 1] << 8);
}

TEST(SkinPicture, BottomUpPalettedBmpBecomesTopFirst565) {
    img::test::BmpSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.bits = 8;
    spec.colours = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // Stored bottom row first: the bottom row is red, blue; the top row green, black.
    spec.data = {1, 3, 0, 0, 2, 0, 0, 0};
    const auto path = write_file("paletted.bmp", img::test::make_bmp(spec));
    img::ImageRecord pic;
    ASSERT_EQ(load_skin_picture(path, pic), img::kOk);
    EXPECT_EQ(pic.depth, 16);
    EXPECT_TRUE(pic.top_first());
    EXPECT_EQ(pic.ownership, img::kOwned);
    EXPECT_EQ(pixel16(pic, 0, 0), 0x07E0); // green
    EXPECT_EQ(pixel16(pic, 1, 0), 0x0000);
    EXPECT_EQ(pixel16(pic, 0, 1), 0xF800); // red
    EXPECT_EQ(pixel16(pic, 1, 1), 0x001F); // blue
    img::image_free(pic);
    std::filesystem::remove(path);
}

TEST(SkinPicture, FailuresLeaveAnEmptyRecord) {
    const Buf png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                     0,    0,   0,   1,   0,    0,    0,    1,    8, 2, 0, 0,  0,   0,   0,   0};
    const auto png_path = write_file("skin.png", png);
    const auto junk_path = write_file("junk.bmp", Buf(64, 0x55));
    for (const auto& path : {png_path, junk_path, png_path.parent_path() / "orv_no_such.bmp"}) {
        img::ImageRecord pic;
        pic.width = 5; // stale contents are cleared
        EXPECT_NE(load_skin_picture(path, pic), img::kOk) << path;
        EXPECT_EQ(pic.pixels, nullptr);
        EXPECT_EQ(pic.width, 0);
    }
    std::filesystem::remove(png_path);
    std::filesystem::remove(junk_path);
}

} // namespace
} // namespace orv::skins
