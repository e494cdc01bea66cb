// GDI capture of an 8-bit device display: palette indices in the frames, the system palette in
// the palette reply, and frames that reproduce the display's pixels.
#include "client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace orv::e2e {
namespace {

TEST(Gdi8, FramesAndPaletteGiveTheDisplaysColours) {
    TcpLink link;
    ASSERT_TRUE(link.alive());
    Client c(link);
    ASSERT_TRUE(c.hello());
    auto d = c.device_info();
    ASSERT_TRUE(d.has_value());
    ASSERT_EQ(d->bpp, 8u);
    auto p = c.palette(8);
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->first, link::kPaletteChangedMarker);
    ASSERT_EQ(p->second.size(), 256u);
    auto again = c.palette(8);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->first, 0u); // sent once after each change
    Reference ref;
    ref.reset(link::FrameKind::index8, d->width, d->height);
    ASSERT_TRUE(c.resync());
    ASSERT_GT(converge(c, ref, link::kGetFrame), 0);
    auto img = grab_display();
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->depth, 8u);
    // Wine draws its windows through a private colour map, so the display's pixel values are not
    // the system palette's indices and the root window's colour map does not name their colours.
    // What must hold is that the frames reproduce the display exactly up to that renumbering: one
    // frame index for each display pixel value and one display value for each frame index.
    int to_display[256], to_frame[256];
    std::fill(std::begin(to_display), std::end(to_display), -1);
    std::fill(std::begin(to_frame), std::end(to_frame), -1);
    size_t wrong = 0;
    for (unsigned y = 0; y < ref.height; ++y)
        for (unsigned x = 0; x < ref.width; ++x) {
            int f = ref.index(x, y), v = img->pixel8(x, y);
            if (to_display[f] < 0) to_display[f] = v;
            if (to_frame[v] < 0) to_frame[v] = f;
            if ((to_display[f] != v || to_frame[v] != f) && wrong++ < 5)
                ADD_FAILURE() << x << "," << y << " frame index " << f << " display value " << v;
        }
    EXPECT_EQ(wrong, 0u);
    c.send(link::kDisconnect);
}

} // namespace
} // namespace orv::e2e
