// Display commands on the dummy-driver desktop: DUMMY0 1920x1080 beside DUMMY1 1280x1024, Xft.dpi 192.
// Monitors are reported in logical pixels; pictures are made from device-pixel captures.

#include "support/screen_fixture.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

TEST(DisplayOnTwoMonitorsAt192Dpi, ReportsLogicalGeometryAndScaleTwo) {
    auto app = testing::make_fake_app();
    auto r = testing::call_command(app.second, "get_display_info");
    ASSERT_TRUE(r && r->ok) << (r ? r->text : "not registered");
    const auto v = r->value();
    EXPECT_EQ(v["displayCount"], 2);
    EXPECT_EQ(v["hasMultipleMonitors"], true);
    EXPECT_EQ(v["allDisplays"].dump(),
              R"([{"height":540,"id":0,"name":"Display 1","scale":2.0,"width":960,"x":0,"y":0},)"
              R"({"height":512,"id":1,"name":"Display 2","scale":2.0,"width":640,"x":960,"y":0}])");
}

TEST(DisplayOnTwoMonitorsAt192Dpi, ThumbnailsComeFromDevicePixelCaptures) {
    testing::ColourWindow first(0, 0, 1920, 1080, {200, 40, 40});
    testing::ColourWindow second(1920, 0, 1280, 1024, {40, 200, 40});
    ASSERT_TRUE(first.wait_shown() && second.wait_shown());
    auto app = testing::make_fake_app();
    auto r = testing::call_command(app.second, "get_screen_sources");
    ASSERT_TRUE(r && r->ok) << (r ? r->text : "not registered");
    const auto sources = r->value();
    ASSERT_EQ(sources.size(), 2u);
    struct Want {
        std::uint32_t width, height;
        testing::Rgb colour;
    };
    // 1920x1080 fits as it is; 1280x1024 is enlarged by min(1.5, 1.0547) to 1350x1080.
    const Want want[] = {{1920, 1080, {200, 40, 40}}, {1350, 1080, {40, 200, 40}}};
    for (std::size_t i = 0; i < 2; ++i) {
        auto img = testing::decode_data_url(sources[i]["thumbnail"].get<std::string>());
        ASSERT_TRUE(img) << i;
        EXPECT_EQ(img->width, want[i].width) << i;
        EXPECT_EQ(img->height, want[i].height) << i;
        for (auto [x, y] : {std::pair{10u, 10u}, std::pair{img->width / 2, img->height / 2},
                            std::pair{img->width - 10, img->height - 10}})
            EXPECT_TRUE(testing::near(img->at(x, y), want[i].colour))
                << i << " at " << x << "," << y << ": " << testing::to_string(img->at(x, y));
    }
}

}  // namespace
}  // namespace talvoro
