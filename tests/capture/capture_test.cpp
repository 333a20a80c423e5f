// The capture facility's pure parts: scale factor, geometry, composite frame, JPEG, Base64, thumbnail fit.

#include "support/screen_fixture.hpp"
#include "services/capture/composite.hpp"
#include "services/capture/data_url.hpp"
#include "services/capture/image.hpp"
#include "services/capture/jpeg.hpp"
#include "services/capture/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace talvoro::capture {
namespace {

using testing::Rgb;

TEST(ScaleFromResources, ReadsXftDpiOverNinetySix) {
    struct Case {
        const char* resources;
        float scale;
        const char* why;
    };
    const Case cases[] = {
        {"", 1.0f, "no resources at all"},
        {"Xft.antialias:\t1\nXcursor.size:\t24\n", 1.0f, "no Xft.dpi"},
        {"Xft.dpi:\t192\n", 2.0f, "xrdb's own form"},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5f, "among other resources"},
        {"Xft.dpi: 120.0", 1.25f, "fraction, no trailing newline"},
        {"Xft.dpi:\tninety-six\n", 1.0f, "not a number"},
        {"Xft.dpi:\t192px\n", 1.0f, "trailing garbage"},
        {"Xft.dpi:\t0\n", 1.0f, "zero would divide by zero"},
        {"Xft.dpi:\t-96\n", 1.0f, "negative"},
        {"Xft.dpi:\tinf\n", 1.0f, "not finite"},
        {"Xft.dpiX:\t192\n", 1.0f, "another resource"},
    };
    for (const auto& c : cases) EXPECT_EQ(scale_from_resources(c.resources), c.scale) << c.why;
}

TEST(MonitorGeometry, LogicalIsDeviceOverScaleTruncatedAndCaptureMultipliesBack) {
    EXPECT_EQ(to_logical(std::uint32_t(3840), 2.0f), 1920u);
    EXPECT_EQ(to_logical(std::uint32_t(1281), 2.0f), 640u);
    EXPECT_EQ(to_logical(std::int32_t(-1281), 2.0f), -640) << "truncated toward zero, not floored";
    EXPECT_EQ(to_logical(std::uint32_t(1920), 1.5f), 1280u);

    Monitor m = testing::monitor("DUMMY1", 640, 512, 960, 0, 2.0f);
    const DeviceRect r = device_rect(m);
    EXPECT_EQ(r.x, 1920);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 1280u);
    EXPECT_EQ(r.height, 1024u);

    // 100 dpi: 1920 / 1.0416666 = 1843.2 -> 1843 logical, and back 1919.79 -> 1919 device pixels.
    const float odd = 100.0f / 96.0f;
    Monitor n = testing::monitor("odd", to_logical(std::uint32_t(1920), odd), 10, 0, 0, odd);
    EXPECT_EQ(n.width, 1843u);
    EXPECT_EQ(device_rect(n).width, 1919u);
}

TEST(ComposeSideBySide, OneImageComesBackUnchanged) {
    std::vector<RgbaImage> one;
    one.push_back(testing::solid(4, 3, {1, 2, 3}));
    const std::uint8_t* data = one.front().pixels.data();
    RgbaImage out = compose_side_by_side(std::move(one));
    EXPECT_EQ(out.width, 4u);
    EXPECT_EQ(out.height, 3u);
    EXPECT_EQ(out.pixels.data(), data) << "a single image is handed on without a copy";
}

TEST(ComposeSideBySide, CentresEachImageVerticallyOnTransparentBlack) {
    // 1920x1080 beside 1280x1024: 3200x1080, the second at x 1920, y 28.
    std::vector<RgbaImage> images;
    images.push_back(testing::solid(1920, 1080, {200, 0, 0}));
    images.push_back(testing::solid(1280, 1024, {0, 0, 200}));
    RgbaImage out = compose_side_by_side(std::move(images));
    ASSERT_EQ(out.width, 3200u);
    ASSERT_EQ(out.height, 1080u);
    ASSERT_EQ(out.pixels.size(), 3200u * 1080u * 4u);
    auto px = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &out.pixels[(std::size_t(y) * out.width + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    const std::array<int, 4> red{200, 0, 0, 255}, blue{0, 0, 200, 255}, clear{0, 0, 0, 0};
    EXPECT_EQ(px(0, 0), red);
    EXPECT_EQ(px(1919, 1079), red);
    EXPECT_EQ(px(1920, 27), clear) << "above the second image";
    EXPECT_EQ(px(1920, 28), blue) << "its first row";
    EXPECT_EQ(px(3199, 1051), blue) << "its last row";
    EXPECT_EQ(px(3199, 1052), clear) << "below it";
    EXPECT_EQ(px(2500, 1079), clear);
}

TEST(ComposeSideBySide, BlendsSourceOverByAlpha) {
    RgbaImage a = testing::solid(2, 2, {10, 10, 10});
    RgbaImage b = RgbaImage::filled(2, 4);
    // Column 0 of b: fully transparent red (leaves the canvas); column 1: half-transparent green.
    for (std::uint32_t y = 0; y < 4; ++y) {
        std::uint8_t* p = &b.pixels[(y * 2) * 4];
        p[0] = 255, p[3] = 0;
        p[4 + 1] = 255, p[4 + 3] = 128;
    }
    std::vector<RgbaImage> images;
    images.push_back(std::move(a));
    images.push_back(std::move(b));
    RgbaImage out = compose_side_by_side(std::move(images));
    ASSERT_EQ(out.width, 4u);
    ASSERT_EQ(out.height, 4u);
    const std::uint8_t* transparent = &out.pixels[(1 * 4 + 2) * 4];
    EXPECT_EQ(std::vector<int>(transparent, transparent + 4), (std::vector<int>{0, 0, 0, 0}));
    const std::uint8_t* half = &out.pixels[(1 * 4 + 3) * 4];
    EXPECT_EQ(std::vector<int>(half, half + 4), (std::vector<int>{0, 255, 0, 128})) << "over transparent black";
    const std::uint8_t* top_left = &out.pixels[(1 * 4 + 0) * 4];
    EXPECT_EQ(std::vector<int>(top_left, top_left + 4), (std::vector<int>{10, 10, 10, 255})) << "2-high image at y 1";
}

TEST(CaptureScreens, SkipsAFailingMonitorWithItsLineAndKeepsTheOthersAdjacent) {
    const std::vector<Monitor> monitors{testing::monitor("A", 4, 2), testing::monitor("B", 4, 2),
                                        testing::monitor("C", 2, 2)};
    GrabFn grab = [](const Monitor& m) -> kestrel::Result<RgbaImage> {
        if (m.name == "B") return kestrel::make_error("BadMatch");
        return testing::solid(m.width, m.height, {m.name == "A" ? std::uint8_t(50) : std::uint8_t(150), 0, 0});
    };
    ::testing::internal::CaptureStderr();
    auto out = capture_screens(monitors, grab);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[CAPTURE] Failed to capture screen 1: BadMatch\n");
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->width, 6u) << "first and third side by side, no gap";
    EXPECT_EQ(out->pixels[4 * 4], 150) << "the third image starts right after the first";
}

TEST(CaptureScreens, FailsWhenNothingWasCaptured) {
    GrabFn fail = [](const Monitor&) -> kestrel::Result<RgbaImage> { return kestrel::make_error("gone"); };
    ::testing::internal::CaptureStderr();
    auto none = capture_screens(std::vector<Monitor>{}, fail);
    auto all_failed = capture_screens({testing::monitor("A", 1, 1), testing::monitor("B", 1, 1)}, fail);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "No screens could be captured");
    ASSERT_FALSE(all_failed.ok());
    EXPECT_EQ(all_failed.message(), "No screens could be captured");
    EXPECT_EQ(err, "[CAPTURE] Failed to capture screen 0: gone\n[CAPTURE] Failed to capture screen 1: gone\n");
}

TEST(EncodeJpeg, DecodesToTheImageSizeAndColours) {
    RgbaImage img = testing::solid(64, 32, {30, 160, 90});
    auto jpeg = encode_jpeg(img, 50);
    ASSERT_TRUE(jpeg.ok()) << jpeg.message();
    auto decoded = testing::decode_jpeg(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 64u);
    EXPECT_EQ(decoded->height, 32u);
    EXPECT_TRUE(testing::near(decoded->at(10, 10), {30, 160, 90})) << testing::to_string(decoded->at(10, 10));
}

TEST(EncodeJpeg, DropsAlphaWithoutBlending) {
    // A transparent pixel keeps its own colour, and transparent black (a composite's empty area) is black.
    RgbaImage img = RgbaImage::filled(32, 16);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            std::uint8_t* p = &img.pixels[(y * 32 + x) * 4];
            p[0] = 220, p[1] = 40, p[2] = 40, p[3] = 0;
        }
    auto jpeg = encode_jpeg(img, 90);
    ASSERT_TRUE(jpeg.ok());
    auto decoded = testing::decode_jpeg(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(testing::near(decoded->at(4, 8), {220, 40, 40})) << testing::to_string(decoded->at(4, 8));
    EXPECT_TRUE(testing::near(decoded->at(28, 8), {0, 0, 0})) << testing::to_string(decoded->at(28, 8));
}

TEST(EncodeJpeg, ReportsEncoderFailures) {
    RgbaImage img = testing::solid(8, 8, {1, 1, 1});
    auto bad_quality = encode_jpeg(img, 101);
    ASSERT_FALSE(bad_quality.ok());
    EXPECT_EQ(bad_quality.message().rfind("JPEG encode failed: ", 0), 0u) << bad_quality.message();

    RgbaImage empty;
    auto no_pixels = encode_jpeg(empty, 50);
    ASSERT_FALSE(no_pixels.ok());
    EXPECT_EQ(no_pixels.message(), "JPEG encode failed: image has no pixels");

    RgbaImage short_buffer = testing::solid(8, 8, {1, 1, 1});
    short_buffer.pixels.resize(8 * 8 * 4 - 1);
    auto shorted = encode_jpeg(short_buffer, 50);
    ASSERT_FALSE(shorted.ok());
    EXPECT_EQ(shorted.message(), "JPEG encode failed: pixel buffer is shorter than width x height x 4 bytes");
}

TEST(EncodeJpeg, KeepsWorkingAcrossSizesOnOneEncoder) {
    JpegEncoder encoder;
    for (std::uint32_t side : {16u, 1024u, 8u, 2048u}) {
        auto jpeg = encoder.encode(testing::solid(side, side / 2, {9, 99, 199}), 70);
        ASSERT_TRUE(jpeg.ok()) << side;
        auto decoded = testing::decode_jpeg(*jpeg);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, side);
    }
}

TEST(Base64, MatchesTheStandardAlphabetWithPadding) {
    // RFC 4648 test vectors, plus bytes that use "+" and "/".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [in, out] : cases) {
        std::vector<std::uint8_t> bytes(in.begin(), in.end());
        EXPECT_EQ(base64(bytes), out) << in;
    }
    std::vector<std::uint8_t> jpeg{0xff, 0xd8, 0xff};
    EXPECT_EQ(jpeg_data_url(jpeg), "data:image/jpeg;base64,/9j/");
}

TEST(FitWithin, FitsIntoTheBoxEnlargingOrShrinking) {
    struct Case {
        std::uint32_t w, h, out_w, out_h;
        const char* why;
    };
    const Case cases[] = {
        {1920, 1080, 1920, 1080, "already fits exactly"},
        {1280, 720, 1920, 1080, "enlarged"},
        {2560, 1440, 1920, 1080, "shrunk"},
        {3840, 2160, 1920, 1080, "a 2x monitor"},
        {3840, 1080, 1920, 540, "wide"},
        {1080, 1920, 608, 1080, "portrait: 607.5 rounds away from zero"},
        {1280, 1024, 1350, 1080, "5:4"},
        {1, 100000, 1, 1080, "thin: at least 1"},
        {0, 100, 1, 1080, "zero width"},
        {0, 0, 1, 1, "no pixels at all"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_within(c.w, c.h, 1920, 1080), (Size{c.out_w, c.out_h})) << c.why;
    }
}

TEST(ResizeBox, AveragesTheAreaUnderEachPixel) {
    // A 4x2 image of black and white columns shrunk to 2x1: each output pixel covers one black and one white
    // column.
    RgbaImage src = RgbaImage::filled(4, 2);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            std::uint8_t v = (x % 2) ? 255 : 0;
            std::uint8_t* p = &src.pixels[(y * 4 + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    RgbaImage half = resize_box(src, {2, 1});
    ASSERT_EQ(half.pixels.size(), 2u * 1u * 4u);
    EXPECT_EQ(half.pixels[0], 128);
    EXPECT_EQ(half.pixels[3], 255);
    EXPECT_EQ(half.pixels[4], 128);

    // Enlarging keeps flat colours flat and the edges of the source.
    RgbaImage big = resize_box(testing::solid(3, 3, {40, 80, 120}), {7, 5});
    ASSERT_EQ(big.width, 7u);
    ASSERT_EQ(big.height, 5u);
    for (std::size_t i = 0; i < big.pixels.size(); i += 4) {
        ASSERT_EQ(big.pixels[i], 40);
        ASSERT_EQ(big.pixels[i + 2], 120);
    }
}

}  // namespace
}  // namespace talvoro::capture
