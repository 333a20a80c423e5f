// Screenshot commands on the dummy-driver desktop: DUMMY0 1920x1080 beside DUMMY1 1280x1024, Xft.dpi 192.

#include "support/screen_fixture.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

using testing::Rgb;

class TwoMonitorsAt192Dpi : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(first_.wait_shown() && second_.wait_shown()); }
    static constexpr Rgb kFirst{230, 60, 60};
    static constexpr Rgb kSecond{60, 230, 60};
    testing::ColourWindow first_{0, 0, 1920, 1080, kFirst};
    testing::ColourWindow second_{1920, 0, 1280, 1024, kSecond};
    std::pair<std::shared_ptr<testing::FakeApp>, kestrel::AppHandle> app_ = testing::make_fake_app();
};

TEST_F(TwoMonitorsAt192Dpi, MonitorsAreListedInLogicalPixels) {
    auto r = testing::call_command(app_.second, "get_available_screens");
    ASSERT_TRUE(r && r->ok) << (r ? r->text : "not registered");
    EXPECT_EQ(r->text, R"([{"id":0,"name":"DUMMY0","width":960,"height":540,"is_primary":true},)"
                       R"({"id":1,"name":"DUMMY1","width":640,"height":512,"is_primary":false}])");
}

TEST_F(TwoMonitorsAt192Dpi, TheFrameHoldsBothMonitorsInDevicePixelsCentredVertically) {
    auto r = testing::call_command(app_.second, "test_screen_capture");
    ASSERT_TRUE(r && r->ok) << (r ? r->text : "not registered");
    const auto v = r->value();
    EXPECT_EQ(v["width"], 3200);
    EXPECT_EQ(v["height"], 1080);
    auto img = testing::decode_data_url(v["data"].get<std::string>());
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, 3200u);
    ASSERT_EQ(img->height, 1080u);
    struct Sample {
        std::uint32_t x, y;
        Rgb colour;
        const char* where;
    };
    const Sample samples[] = {
        {960, 540, kFirst, "first monitor"},
        {1900, 1070, kFirst, "first monitor's far corner"},
        {2560, 540, kSecond, "second monitor's centre"},
        {2560, 36, kSecond, "second monitor's top rows start at y 28"},
        {2560, 1044, kSecond, "its bottom rows end at y 1051"},
        {2560, 12, {0, 0, 0}, "black above the second image"},
        {2560, 1068, {0, 0, 0}, "black below it"},
    };
    for (const auto& s : samples)
        EXPECT_TRUE(testing::near(img->at(s.x, s.y), s.colour))
            << s.where << ": " << testing::to_string(img->at(s.x, s.y));
}

TEST_F(TwoMonitorsAt192Dpi, ScreenshotIsTheFirstMonitorInDevicePixels) {
    auto r = testing::call_command(app_.second, "capture_screenshot");
    ASSERT_TRUE(r && r->ok) << (r ? r->text : "not registered");
    auto img = testing::decode_data_url(r->value().get<std::string>());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 1920u);
    EXPECT_EQ(img->height, 1080u);
    EXPECT_TRUE(testing::near(img->at(960, 540), kFirst)) << testing::to_string(img->at(960, 540));
}

}  // namespace
}  // namespace talvoro
