// The X11 capture facility on the private desktop (Xvfb 1920x1080): monitor list, pixels through shared memory
// and through plain GetImage, alpha, and failures.

#include "support/screen_fixture.hpp"
#include "services/capture/x11_capture.hpp"

#include <gtest/gtest.h>

namespace talvoro::capture {
namespace {

using testing::Rgb;

Rgb pixel(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &img.pixels[(std::size_t(y) * img.width + x) * 4];
    return Rgb{p[0], p[1], p[2]};
}

TEST(X11Capture, ListsTheScreenInLogicalPixels) {
    auto monitors = list_monitors();
    ASSERT_TRUE(monitors.ok()) << monitors.message();
    ASSERT_EQ(monitors->size(), 1u);
    const Monitor& m = monitors->front();
    EXPECT_FALSE(m.name.empty());
    EXPECT_EQ(m.x, 0);
    EXPECT_EQ(m.y, 0);
    EXPECT_EQ(m.width, 1920u);
    EXPECT_EQ(m.height, 1080u);
    EXPECT_EQ(m.scale_factor, 1.0f);
}

TEST(X11Capture, SharedMemoryAndGetImageSeeTheSameKnownPattern) {
    testing::ColourWindow left(0, 0, 960, 1080, {200, 30, 40});
    testing::ColourWindow right(960, 0, 960, 1080, {20, 180, 60});
    testing::ColourWindow corner(1900, 1060, 20, 20, {10, 20, 250});
    ASSERT_TRUE(left.wait_shown() && right.wait_shown() && corner.wait_shown());

    auto shm = X11Capture::open(nullptr, CaptureOptions{true});
    auto plain = X11Capture::open(nullptr, CaptureOptions{false});
    ASSERT_TRUE(shm.ok() && plain.ok());
    auto monitors = shm.value()->monitors();
    ASSERT_TRUE(monitors.ok()) << monitors.message();

    auto a = shm.value()->capture(monitors->front());
    ASSERT_TRUE(a.ok()) << a.message();
    EXPECT_TRUE(shm.value()->shm_active()) << "a local Xvfb shares memory";
    auto b = plain.value()->capture(monitors->front());
    ASSERT_TRUE(b.ok()) << b.message();
    EXPECT_FALSE(plain.value()->shm_active());

    for (const RgbaImage* img : {&a.value(), &b.value()}) {
        ASSERT_EQ(img->width, 1920u);
        ASSERT_EQ(img->height, 1080u);
        ASSERT_EQ(img->pixels.size(), 1920u * 1080u * 4u);
        EXPECT_EQ(pixel(*img, 10, 10), (Rgb{200, 30, 40}));
        EXPECT_EQ(pixel(*img, 1500, 500), (Rgb{20, 180, 60}));
        EXPECT_EQ(pixel(*img, 1919, 1079), (Rgb{10, 20, 250}));
        bool opaque = true;
        for (std::size_t i = 3; i < img->pixels.size(); i += 4) opaque &= img->pixels[i] == 255;
        EXPECT_TRUE(opaque) << "every alpha byte is 255";
    }
    EXPECT_TRUE(a->pixels == b->pixels);
}

TEST(X11Capture, ReusesItsBufferAcrossCaptures) {
    auto x = X11Capture::open();
    ASSERT_TRUE(x.ok());
    auto monitors = x.value()->monitors();
    ASSERT_TRUE(monitors.ok());
    RgbaImage frame;
    {
        testing::ColourWindow w(0, 0, 1920, 1080, {90, 90, 10});
        ASSERT_TRUE(w.wait_shown());
        ASSERT_TRUE(x.value()->capture_into(monitors->front(), frame).ok());
        EXPECT_EQ(pixel(frame, 100, 100), (Rgb{90, 90, 10}));
    }
    const std::uint8_t* data = frame.pixels.data();
    testing::ColourWindow w(0, 0, 1920, 1080, {5, 6, 7});
    ASSERT_TRUE(w.wait_shown());
    ASSERT_TRUE(x.value()->capture_into(monitors->front(), frame).ok());
    EXPECT_EQ(pixel(frame, 100, 100), (Rgb{5, 6, 7}));
    EXPECT_EQ(frame.pixels.data(), data);
}

TEST(X11Capture, ASmallerRectangleAndFailures) {
    auto x = X11Capture::open();
    ASSERT_TRUE(x.ok());
    testing::ColourWindow w(100, 200, 50, 40, {1, 2, 3});
    ASSERT_TRUE(w.wait_shown());
    auto part = x.value()->capture(testing::monitor("part", 50, 40, 100, 200));
    ASSERT_TRUE(part.ok()) << part.message();
    EXPECT_EQ(part->width, 50u);
    EXPECT_EQ(pixel(*part, 0, 0), (Rgb{1, 2, 3}));
    EXPECT_EQ(pixel(*part, 49, 39), (Rgb{1, 2, 3}));

    struct Case {
        Monitor m;
        const char* error;
    };
    const Case cases[] = {
        {testing::monitor("outside", 100, 100, 5000, 0), "GetImage failed: X error 8 (BadMatch)"},
        {testing::monitor("empty", 0, 100), "Monitor empty has no area"},
        {testing::monitor("huge", 40000, 10), "Monitor huge lies outside the X coordinate range"},
    };
    for (const auto& c : cases) {
        auto r = x.value()->capture(c.m);
        ASSERT_FALSE(r.ok()) << c.m.name;
        EXPECT_EQ(r.message(), c.error);
    }
}

TEST(X11Capture, NoDisplayIsAnError) {
    auto x = X11Capture::open(":4711");
    ASSERT_FALSE(x.ok());
    EXPECT_EQ(x.message(), "Cannot open X display :4711: connection to the X server failed or was lost");
}

}  // namespace
}  // namespace talvoro::capture
