// Display information and screen sources over scripted monitor lists and captures.

#include "support/run_body.hpp"
#include "support/screen_fixture.hpp"
#include "commands/display.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace talvoro {
namespace {

using capture::Monitor;
using capture::RgbaImage;
using testing::Answer;
using testing::Rgb;
using testing::ScriptedScreens;

kestrel::Result<RgbaImage> colour_by_name(const Monitor& m) {
    // Captures are in device pixels: the record's size times its scale.
    const auto w = std::uint32_t(m.width * m.scale_factor), h = std::uint32_t(m.height * m.scale_factor);
    return testing::solid(w, h, {std::uint8_t(m.name[0] * 2), 100, 50});
}

struct Outcome {
    Answer answer;
    std::string out;
};
template <class Body>
Outcome outcome_of(Body body) {
    ::testing::internal::CaptureStdout();
    Answer a = testing::run_body(body());
    return Outcome{a, ::testing::internal::GetCapturedStdout()};
}

TEST(GetDisplayInfo, ListsEveryMonitorWithSortedKeys) {
    const float nan = std::nanf("");
    ScriptedScreens screens(std::vector<Monitor>{testing::monitor("DP-1", 1920, 1080, 0, 0, 1.0f),
                                                 testing::monitor("HDMI-1", 1280, 720, -1280, -200, 1.5f),
                                                 testing::monitor("odd", 800, 600, 1920, 0, nan)},
                            colour_by_name);
    Outcome r = outcome_of([&] { return display::get_display_info(screens); });
    ASSERT_TRUE(r.answer.ok) << r.answer.text;
    const auto v = r.answer.value();
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v["displayCount"], 3);
    EXPECT_EQ(v["hasMultipleMonitors"], true);
    EXPECT_EQ(v["allDisplays"].dump(),
              R"([{"height":1080,"id":0,"name":"Display 1","scale":1.0,"width":1920,"x":0,"y":0},)"
              R"({"height":720,"id":1,"name":"Display 2","scale":1.5,"width":1280,"x":-1280,"y":-200},)"
              R"({"height":600,"id":2,"name":"Display 3","scale":null,"width":800,"x":1920,"y":0}])");
    EXPECT_EQ(r.out, "[DISPLAY] Retrieved info for 3 displays\n");
    EXPECT_TRUE(screens.captured.empty()) << "display information captures nothing";
}

TEST(GetDisplayInfo, CountsAndFailure) {
    struct Case {
        std::size_t monitors;
        bool multiple;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
        std::vector<Monitor> list;
        for (std::size_t i = 0; i < c.monitors; ++i) list.push_back(testing::monitor("M", 100, 100));
        ScriptedScreens screens(list, colour_by_name);
        Outcome r = outcome_of([&] { return display::get_display_info(screens); });
        ASSERT_TRUE(r.answer.ok);
        EXPECT_EQ(r.answer.value()["displayCount"], c.monitors);
        EXPECT_EQ(r.answer.value()["hasMultipleMonitors"], c.multiple) << c.monitors;
        EXPECT_EQ(r.answer.value()["allDisplays"].size(), c.monitors);
    }
    ScriptedScreens broken(kestrel::make_error("Cannot open X display :9: refused"), colour_by_name);
    Outcome r = outcome_of([&] { return display::get_display_info(broken); });
    EXPECT_FALSE(r.answer.ok);
    EXPECT_EQ(r.answer.text, "Failed to get display info: Cannot open X display :9: refused");
    EXPECT_EQ(r.out, "") << "no line when listing fails";
}

TEST(GetScreenSources, ThumbnailsFitTheCaptureAndFailuresLeaveAnEmptyPicture) {
    ScriptedScreens screens(
        std::vector<Monitor>{testing::monitor("A", 640, 360, 0, 0, 2.0f), testing::monitor("B", 800, 600),
                             testing::monitor("C", 800, 600), testing::monitor("D", 1080, 1920)},
        [](const Monitor& m) -> kestrel::Result<RgbaImage> {
            if (m.name == "B") return kestrel::make_error("BadMatch");
            if (m.name == "C") {
                RgbaImage short_buffer = testing::solid(800, 600, {});
                short_buffer.pixels.pop_back();
                return short_buffer;
            }
            return colour_by_name(m);
        });
    Outcome r = outcome_of([&] { return display::get_screen_sources(screens); });
    ASSERT_TRUE(r.answer.ok) << r.answer.text;
    EXPECT_EQ(screens.captured, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(r.out,
              "[DISPLAY] get_screen_sources called - enumerating available screens\n"
              "[DISPLAY] Processing screen 0: Screen 1 (640x360)\n"
              "[DISPLAY] Processing screen 1: Screen 2 (800x600)\n"
              "[DISPLAY] Warning: Failed to capture thumbnail for Screen 2: Failed to capture screen: BadMatch\n"
              "[DISPLAY] Processing screen 2: Screen 3 (800x600)\n"
              "[DISPLAY] Warning: Failed to capture thumbnail for Screen 3: Failed to create image from raw "
              "RGBA data\n"
              "[DISPLAY] Processing screen 3: Screen 4 (1080x1920)\n"
              "[DISPLAY] Successfully enumerated 4 screen sources\n");

    const auto sources = nlohmann::ordered_json::parse(r.answer.text);
    ASSERT_EQ(sources.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& s = sources[i];
        std::vector<std::string> keys;
        for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "display_id", "thumbnail"}));
        EXPECT_EQ(s["id"], "screen_" + std::to_string(i));
        EXPECT_EQ(s["name"], "Screen " + std::to_string(i + 1));
        EXPECT_EQ(s["display_id"], i);
    }
    EXPECT_EQ(sources[1]["thumbnail"], "");
    EXPECT_EQ(sources[2]["thumbnail"], "");

    // A's capture is 1280x720 (its record is logical 640x360): enlarged to 1920x1080. D is portrait.
    struct Picture {
        std::size_t index;
        std::uint32_t width, height;
        Rgb colour;
    };
    for (const Picture p : {Picture{0, 1920, 1080, {130, 100, 50}}, Picture{3, 608, 1080, {136, 100, 50}}}) {
        auto img = testing::decode_data_url(sources[p.index]["thumbnail"].get<std::string>());
        ASSERT_TRUE(img) << "screen " << p.index;
        EXPECT_EQ(img->width, p.width);
        EXPECT_EQ(img->height, p.height);
        EXPECT_TRUE(testing::near(img->at(p.width / 2, p.height / 2), p.colour))
            << testing::to_string(img->at(p.width / 2, p.height / 2));
    }
}

TEST(GetScreenSources, EmptyListAndListingFailure) {
    ScriptedScreens none(std::vector<Monitor>{}, colour_by_name);
    Outcome empty = outcome_of([&] { return display::get_screen_sources(none); });
    ASSERT_TRUE(empty.answer.ok);
    EXPECT_EQ(empty.answer.text, "[]");
    EXPECT_EQ(empty.out,
              "[DISPLAY] get_screen_sources called - enumerating available screens\n"
              "[DISPLAY] Successfully enumerated 0 screen sources\n");

    ScriptedScreens broken(kestrel::make_error("no RandR"), colour_by_name);
    Outcome failed = outcome_of([&] { return display::get_screen_sources(broken); });
    EXPECT_FALSE(failed.answer.ok);
    EXPECT_EQ(failed.answer.text, "Failed to enumerate screens: no RandR");
    EXPECT_EQ(failed.out,
              "[DISPLAY] get_screen_sources called - enumerating available screens\n"
              "[DISPLAY] Error: Failed to enumerate screens: no RandR\n");
}

TEST(ScreenRecordingAnswers, AreFixedOnThisPlatform) {
    auto app = testing::make_fake_app();
    struct Case {
        const char* command;
        const char* answer;
        const char* out;
    };
    const Case cases[] = {
        {"check_screen_recording_permission", R"("Granted")",
         "[DISPLAY] Linux: Screen recording permission not restricted by OS\n"},
        {"request_screen_recording_guidance", "null",
         "[DISPLAY] Screen recording guidance not needed on this platform\n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        auto r = testing::call_command(app.second, c.command);
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->ok);
        EXPECT_EQ(r->text, c.answer);
        EXPECT_EQ(out, c.out);
    }
}

}  // namespace
}  // namespace talvoro
