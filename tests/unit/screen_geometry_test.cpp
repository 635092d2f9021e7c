// The display host's placement arithmetic: which rectangle is the desktop
// on a given layout of monitors and panels, how big a pel is at a given
// resolution, and where a frame given in the platform's coordinates lands.
#include "fltk/screen_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace pm {
namespace {

const DeviceRect kScreen{0, 0, 1280, 1024};

struct DesktopCase {
    std::string name;
    ScreenFacts facts;
    DeviceRect want;
};

TEST(DesktopRect, LayoutsOfMonitorsAndPanels) {
    const DesktopCase cases[] = {
        {"bare screen", {kScreen, {}, -1, std::nullopt, 96}, kScreen},
        {"bottom panel", {kScreen, {}, -1, DeviceRect{0, 0, 1280, 998}, 96}, DeviceRect{0, 0, 1280, 998}},
        {"left and top panels", {kScreen, {}, -1, DeviceRect{48, 30, 1232, 994}, 96}, DeviceRect{48, 30, 1232, 994}},
        // Two heads side by side, the first shorter: the screen's lower left
        // corner is on neither; the first head stands in for the primary.
        {"no primary marked",
         {DeviceRect{0, 0, 1824, 768}, {{0, 0, 800, 600}, {800, 0, 1024, 768}}, -1, std::nullopt, 96},
         DeviceRect{0, 0, 800, 600}},
        {"primary is the second",
         {DeviceRect{0, 0, 1824, 768}, {{0, 0, 800, 600}, {800, 0, 1024, 768}}, 1, std::nullopt, 96},
         DeviceRect{800, 0, 1024, 768}},
        // The work area spans every head; only its part of the primary counts.
        {"work area across heads",
         {DeviceRect{0, 0, 1824, 768}, {{0, 0, 800, 600}, {800, 0, 1024, 768}}, 1, DeviceRect{0, 0, 1824, 740}, 96},
         DeviceRect{800, 0, 1024, 740}},
        {"primary below and right",
         {DeviceRect{0, 0, 2560, 1440}, {{0, 0, 1280, 1024}, {1280, 400, 1280, 1040}}, 1,
          DeviceRect{0, 0, 2560, 1410}, 96},
         DeviceRect{1280, 400, 1280, 1010}},
        {"work area misses the primary",
         {DeviceRect{0, 0, 1824, 768}, {{0, 0, 800, 600}, {800, 0, 1024, 768}}, 0, DeviceRect{900, 0, 900, 700}, 96},
         DeviceRect{0, 0, 800, 600}},
        {"primary index out of range", {kScreen, {{0, 0, 640, 480}}, 5, std::nullopt, 96}, DeviceRect{0, 0, 640, 480}},
        {"monitor off the screen", {kScreen, {{4000, 0, 640, 480}}, 0, std::nullopt, 96}, kScreen},
        {"monitor partly off the screen", {kScreen, {{640, 512, 1280, 1024}}, 0, std::nullopt, 96},
         DeviceRect{640, 512, 640, 512}},
        {"empty work area", {kScreen, {}, -1, DeviceRect{0, 0, 0, 0}, 96}, kScreen},
    };
    for (const auto &c : cases) EXPECT_EQ(DesktopRect(c.facts), c.want) << c.name;
}

TEST(ScaleForDpi, QuarterStepsBetweenOneAndFour) {
    const struct {
        double dpi, want;
    } cases[] = {
        {96, 1.0},   {100, 1.0},  {110, 1.25}, {120, 1.25}, {144, 1.5}, {168, 1.75},
        {192, 2.0},  {288, 3.0},  {72, 1.0},   {1, 1.0},    {0, 1.0},   {-96, 1.0},
        {1000, 4.0}, {std::numeric_limits<double>::quiet_NaN(), 1.0}, {std::numeric_limits<double>::infinity(), 1.0},
    };
    for (const auto &c : cases) EXPECT_EQ(ScaleForDpi(c.dpi), c.want) << c.dpi << " dpi";
}

TEST(Pels, RoundTripAtEveryScale) {
    for (double scale : {1.0, 1.25, 1.5, 2.0, 3.0}) {
        for (long pels : {0L, 1L, 4L, 15L, 77L, 208L, 1000L}) {
            EXPECT_EQ(DeviceToPels(PelsToDevice(pels, scale), scale), pels) << pels << " at " << scale;
        }
    }
    EXPECT_EQ(PelsToDevice(77, 1.5), 116);  // 115.5 rounds up
    EXPECT_EQ(PelsToDevice(-10, 2.0), -20);
}

TEST(FrameOnScreen, LowerLeftCornerFromTheDesktopsLowerLeft) {
    const struct {
        std::string name;
        DeviceRect desktop;
        double scale;
        DeviceRect want;
    } cases[] = {
        // 208 x 77 at (10, 10): the top edge is 10 + 77 above the bottom.
        {"bare screen", kScreen, 1.0, DeviceRect{10, 1024 - 10 - 77, 208, 77}},
        {"bottom panel", DeviceRect{0, 0, 1280, 998}, 1.0, DeviceRect{10, 998 - 87, 208, 77}},
        {"desktop offset", DeviceRect{800, 30, 1024, 700}, 1.0, DeviceRect{810, 730 - 87, 208, 77}},
        {"192 dpi", kScreen, 2.0, DeviceRect{20, 1024 - 20 - 154, 416, 154}},
        {"144 dpi", kScreen, 1.5, DeviceRect{15, 1024 - 15 - 116, 312, 116}},
    };
    for (const auto &c : cases) EXPECT_EQ(FrameOnScreen(c.desktop, c.scale, 10, 10, 208, 77), c.want) << c.name;
    // A frame never shrinks to nothing.
    EXPECT_EQ(FrameOnScreen(kScreen, 1.0, 0, 0, 0, 0), (DeviceRect{0, 1023, 1, 1}));
}

TEST(DrawnFrame, WindowPlusExtents) {
    const int extents[4] = {5, 5, 24, 5};  // left, right, top, bottom
    DeviceRect f = DrawnFrame(15, 906, 208, 77, extents);
    EXPECT_EQ(f, (DeviceRect{10, 882, 218, 106}));
    EXPECT_EQ(f.Bottom(), 988);
    const int none[4] = {0, 0, 0, 0};
    EXPECT_EQ(DrawnFrame(10, 937, 208, 77, none), (DeviceRect{10, 937, 208, 77}));
}

TEST(Intersect, DisjointIsEmpty) {
    EXPECT_TRUE(Intersect(DeviceRect{0, 0, 10, 10}, DeviceRect{10, 0, 10, 10}).Empty());
    EXPECT_EQ(Intersect(DeviceRect{0, 0, 10, 10}, DeviceRect{5, 5, 10, 10}), (DeviceRect{5, 5, 5, 5}));
}

}  // namespace
}  // namespace pm
