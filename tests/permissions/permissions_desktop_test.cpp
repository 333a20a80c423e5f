// The capture-quality test on the private desktop: a real capture of the first monitor.

#include "support/screen_fixture.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

TEST(ValidateScreenCaptureQualityOnDesktop, ARealScreenIsNotBlankEvenWhenAllBlack) {
    auto app = testing::make_fake_app();
    const std::string working =
        R"({"can_capture":true,"is_blank":false,"monitor_count":1,"message":"Screen capture working correctly"})";
    {
        testing::ColourWindow pattern(0, 0, 960, 1080, {250, 200, 10});
        ASSERT_TRUE(pattern.wait_shown());
        auto r = testing::call_command(app.second, "validate_screen_capture_quality");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->text, working);
    }
    // Opaque black everywhere: alpha 255 keeps the zero share at 0.75.
    testing::ColourWindow black(0, 0, 1920, 1080, {0, 0, 0});
    ASSERT_TRUE(black.wait_shown());
    auto r = testing::call_command(app.second, "validate_screen_capture_quality");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, working);
}

}  // namespace
}  // namespace talvoro
