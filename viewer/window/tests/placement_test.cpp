// Where device windows open beside the manager, a remembered place kept on the screen, and the
// scale that keeps a window on the screen.
#include <gtest/gtest.h>

#include <vector>

#include "viewer/window/placement.h"

using namespace orv::window;

namespace {

const Box kScreen{0, 0, 1440, 900};

} // namespace

TEST(Placement, BesideTheManagerWhereThereIsRoom) {
    struct Case {
        Box manager;
        int width, height;
        Place want;
    };
    const Case cases[] = {
        // Right of a manager at the top left.
        {{0, 0, 600, 400}, 330, 300, {608, 0}},
        // Too wide for the right: below it.
        {{0, 0, 600, 400}, 900, 300, {0, 408}},
        // A manager at the right edge, too tall for room below: left of it, at its height.
        {{900, 50, 1440, 800}, 330, 300, {562, 50}},
        // A window taller than the room beside a low manager slides up to stay on the screen.
        {{0, 600, 600, 900}, 330, 500, {608, 400}},
        // Nowhere clear of it: the screen's top-right corner.
        {{200, 100, 1240, 800}, 900, 700, {540, 0}},
        // Larger than the screen: its top left corner on the screen.
        {{0, 0, 600, 400}, 2000, 1200, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(device_window_place(kScreen, c.manager, c.width, c.height, std::nullopt, {}),
                  c.want)
            << c.width << "x" << c.height;
}

TEST(Placement, RememberedPlaceIsKeptOnTheScreen) {
    const Box manager{0, 0, 600, 400};
    EXPECT_EQ(device_window_place(kScreen, manager, 330, 300, Place{700, 500}, {}),
              (Place{700, 500}));
    // Left on a monitor that is gone, or half off the screen: moved just inside.
    EXPECT_EQ(device_window_place(kScreen, manager, 330, 300, Place{-1500, 200}, {}),
              (Place{0, 200}));
    EXPECT_EQ(device_window_place(kScreen, manager, 330, 300, Place{1300, 850}, {}),
              (Place{1110, 600}));
}

TEST(Placement, WindowsOpeningAtOnePlaceStepAside) {
    const Box manager{0, 0, 600, 400};
    std::vector<Place> taken;
    for (int n = 0; n < 3; ++n)
        taken.push_back(device_window_place(kScreen, manager, 330, 300, std::nullopt, taken));
    EXPECT_EQ(taken, (std::vector<Place>{{608, 0}, {632, 24}, {656, 48}}));
    // No room for a step: the place is shared rather than off the screen.
    const Box tight{0, 0, 940, 300};
    EXPECT_EQ(device_window_place(tight, manager, 330, 300, std::nullopt, taken), (Place{608, 0}));
}

TEST(Placement, ScaleComesDownUntilTheWindowFits) {
    struct Case {
        int picture_w, picture_h, wanted, want;
    };
    const Case cases[] = {
        {800, 480, 2, 1},   // 1600 wide at 2 on a 1440 screen
        {320, 240, 4, 3},   // 960 high at 4 with the frame on a 900 screen
        {320, 240, 2, 2},   // fits as asked
        {2000, 1000, 3, 1}, // too large even at 1: 1, and the window is placed on the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitting_scale(kScreen, c.picture_w, c.picture_h, 16, 80, c.wanted), c.want)
            << c.picture_w << "x" << c.picture_h << " at " << c.wanted;
}
