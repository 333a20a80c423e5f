// Screenshot commands on the private desktop (Xvfb, one 1920x1080 monitor).

#include "support/screen_fixture.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

class ScreenshotOnDesktop : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(top_.wait_shown() && bottom_.wait_shown()); }
    testing::ColourWindow top_{0, 0, 1920, 540, {240, 140, 20}};
    testing::ColourWindow bottom_{0, 540, 1920, 540, {20, 100, 240}};
    std::pair<std::shared_ptr<testing::FakeApp>, kestrel::AppHandle> app_ = testing::make_fake_app();

    void expect_pattern(const testing::DecodedImage& img) {
        EXPECT_EQ(img.width, 1920u);
        EXPECT_EQ(img.height, 1080u);
        EXPECT_TRUE(testing::near(img.at(960, 200), {240, 140, 20})) << testing::to_string(img.at(960, 200));
        EXPECT_TRUE(testing::near(img.at(960, 900), {20, 100, 240})) << testing::to_string(img.at(960, 900));
    }
};

TEST_F(ScreenshotOnDesktop, CaptureScreenshotShowsTheScreen) {
    auto r = testing::call_command(app_.second, "capture_screenshot");
    ASSERT_TRUE(r && r->ok) << (r ? r->text : "not registered");
    auto img = testing::decode_data_url(r->value().get<std::string>());
    ASSERT_TRUE(img);
    expect_pattern(*img);
}

TEST_F(ScreenshotOnDesktop, TestScreenCaptureReportsTheCapturedSize) {
    for (const char* payload : {"{}", R"({"screenId":5})", R"({"screenId":null})"}) {
        auto r = testing::call_command(app_.second, "test_screen_capture", payload);
        ASSERT_TRUE(r && r->ok) << (r ? r->text : "not registered");
        const auto v = r->value();
        EXPECT_EQ(v["width"], 1920) << payload;
        EXPECT_EQ(v["height"], 1080) << payload;
        auto img = testing::decode_data_url(v["data"].get<std::string>());
        ASSERT_TRUE(img);
        expect_pattern(*img);
    }
}

TEST_F(ScreenshotOnDesktop, GetAvailableScreensListsTheMonitor) {
    auto r = testing::call_command(app_.second, "get_available_screens");
    ASSERT_TRUE(r && r->ok) << (r ? r->text : "not registered");
    EXPECT_EQ(r->text, R"([{"id":0,"name":"screen","width":1920,"height":1080,"is_primary":true}])");
}

}  // namespace
}  // namespace talvoro
