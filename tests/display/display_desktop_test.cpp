// Display commands on the private desktop (Xvfb, one 1920x1080 monitor).

#include "support/screen_fixture.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

TEST(DisplayOnDesktop, ReportsTheOneMonitor) {
    auto app = testing::make_fake_app();
    auto r = testing::call_command(app.second, "get_display_info");
    ASSERT_TRUE(r && r->ok) << (r ? r->text : "not registered");
    const auto v = r->value();
    EXPECT_EQ(v["displayCount"], 1);
    EXPECT_EQ(v["hasMultipleMonitors"], false);
    EXPECT_EQ(v["allDisplays"].dump(),
              R"([{"height":1080,"id":0,"name":"Display 1","scale":1.0,"width":1920,"x":0,"y":0}])");
}

TEST(DisplayOnDesktop, ThumbnailShowsTheScreen) {
    testing::ColourWindow left(0, 0, 960, 1080, {220, 60, 20});
    testing::ColourWindow right(960, 0, 960, 1080, {30, 60, 220});
    ASSERT_TRUE(left.wait_shown() && right.wait_shown());
    auto app = testing::make_fake_app();
    auto r = testing::call_command(app.second, "get_screen_sources");
    ASSERT_TRUE(r && r->ok) << (r ? r->text : "not registered");
    const auto sources = r->value();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0]["id"], "screen_0");
    EXPECT_EQ(sources[0]["name"], "Screen 1");
    EXPECT_EQ(sources[0]["display_id"], 0);
    auto img = testing::decode_data_url(sources[0]["thumbnail"].get<std::string>());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 1920u);
    EXPECT_EQ(img->height, 1080u);
    EXPECT_TRUE(testing::near(img->at(480, 540), {220, 60, 20})) << testing::to_string(img->at(480, 540));
    EXPECT_TRUE(testing::near(img->at(1440, 540), {30, 60, 220})) << testing::to_string(img->at(1440, 540));
}

}  // namespace
}  // namespace talvoro
