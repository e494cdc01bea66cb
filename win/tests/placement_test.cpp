// Where a dialog opens: over its owner, on the work area whatever the owner's place, and over
// the work area when there is no owner worth centring on.
#include "win/placement.h"

#include <gtest/gtest.h>

namespace orv::win {
namespace {

struct Case {
    const char* what;
    SIZE size;
    bool has_owner;
    RECT owner;
    POINT expected;
};

constexpr RECT kWork{0, 0, 1024, 740};

class CentredPosition : public ::testing::TestWithParam<Case> {};

TEST_P(CentredPosition, FollowsTheRule) {
    const Case& c = GetParam();
    const POINT at = centred_position(c.size, c.has_owner ? &c.owner : nullptr, kWork);
    EXPECT_EQ(at.x, c.expected.x) << c.what;
    EXPECT_EQ(at.y, c.expected.y) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, CentredPosition,
    ::testing::Values(
        Case{"centred over an owner on screen", {200, 100}, true, {100, 100, 500, 400}, {200, 200}},
        Case{"no owner: centred on the work area", {200, 100}, false, {}, {412, 320}},
        Case{"owner wider only: still over it", {200, 300}, true, {100, 100, 500, 200}, {200, 0}},
        Case{"owner smaller both ways: the work area",
             {300, 200},
             true,
             {0, 0, 240, 180},
             {362, 270}},
        Case{"owner past the right edge: kept on screen",
             {200, 100},
             true,
             {900, 300, 1300, 500},
             {824, 350}},
        Case{"owner above and left of the screen",
             {200, 100},
             true,
             {-600, -400, -100, -100},
             {0, 0}},
        Case{"owner below the screen", {200, 100}, true, {300, 900, 700, 1200}, {400, 640}},
        Case{"dialog larger than the area: top-left on it", {1200, 800}, false, {}, {0, 0}}));

TEST(CentreOverOwner, MovesADialogOfAnOffScreenOwnerOntoTheWorkArea) {
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, work.right + 400,
                                 work.bottom + 400, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);
    HWND dialog = CreateWindowExW(0, L"STATIC", L"dialog", WS_POPUP, 0, 0, 120, 80, owner, nullptr,
                                  nullptr, nullptr);
    ASSERT_TRUE(dialog);
    centre_over_owner(dialog);
    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_GE(r.left, work.left);
    EXPECT_GE(r.top, work.top);
    EXPECT_LE(r.right, work.right);
    EXPECT_LE(r.bottom, work.bottom);
    EXPECT_EQ(r.right - r.left, 120);
    DestroyWindow(dialog);
    DestroyWindow(owner);
}

} // namespace
} // namespace orv::win
