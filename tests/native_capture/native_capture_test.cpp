// Screenshot commands and the monitor list over scripted monitors and captures.

#include "support/run_body.hpp"
#include "support/screen_fixture.hpp"
#include "commands/native_capture.hpp"
#include "state/time.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

using capture::Monitor;
using capture::RgbaImage;
using testing::Answer;
using testing::ScriptedScreens;

kestrel::Result<RgbaImage> grey(const Monitor& m) { return testing::solid(m.width, m.height, {90, 90, 90}); }

struct Outcome {
    Answer answer;
    std::string out;
    std::string err;
};
template <class Body>
Outcome outcome_of(Body body) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Answer a = testing::run_body(body());
    std::string out = ::testing::internal::GetCapturedStdout();
    return Outcome{a, out, ::testing::internal::GetCapturedStderr()};
}

TEST(CaptureScreenshot, FailuresNameTheirStep) {
    const std::string opening = "[EVIDENCE] Capturing general screenshot\n";
    const std::vector<Monitor> two{testing::monitor("A", 16, 16), testing::monitor("B", 16, 16)};
    struct Case {
        const char* why;
        kestrel::Result<std::vector<Monitor>> list;
        ScriptedScreens::Grab grab;
        const char* error;
        std::string out;
    };
    const Case cases[] = {
        {"listing fails", kestrel::make_error("no X"), grey, "Failed to get screens: no X",
         opening + "[EVIDENCE] Failed to get screens: no X\n"},
        {"no screens", std::vector<Monitor>{}, grey, "No screens available",
         opening + "[EVIDENCE] No screens available\n"},
        {"capture fails", two, [](const Monitor&) -> kestrel::Result<RgbaImage> { return kestrel::make_error("gone"); },
         "Failed to capture screen: gone", opening + "[EVIDENCE] Failed to capture screen: gone\n"},
        {"short pixel buffer", two,
         [](const Monitor& m) -> kestrel::Result<RgbaImage> {
             RgbaImage img = testing::solid(m.width, m.height, {});
             img.pixels.resize(img.pixels.size() - 4);
             return img;
         },
         "Failed to create image from raw RGBA data", opening},
    };
    for (const auto& c : cases) {
        ScriptedScreens screens(c.list, c.grab);
        Outcome r = outcome_of([&] { return native_capture::capture_screenshot(screens); });
        EXPECT_FALSE(r.answer.ok) << c.why;
        EXPECT_EQ(r.answer.text, c.error) << c.why;
        EXPECT_EQ(r.out, c.out) << c.why;
    }
}

TEST(CaptureScreenshot, AnswersTheFirstScreenAsADataUrl) {
    ScriptedScreens screens(std::vector<Monitor>{testing::monitor("A", 320, 200), testing::monitor("B", 64, 64)}, grey);
    Outcome r = outcome_of([&] { return native_capture::capture_screenshot(screens); });
    ASSERT_TRUE(r.answer.ok) << r.answer.text;
    EXPECT_EQ(screens.captured, std::vector<std::string>{"A"});
    const std::string url = r.answer.value().get<std::string>();
    auto img = testing::decode_data_url(url);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 320u);
    EXPECT_EQ(img->height, 200u);
    const auto jpeg = testing::decode_base64(url.substr(std::string("data:image/jpeg;base64,").size()));
    EXPECT_EQ(r.out, "[EVIDENCE] Capturing general screenshot\n[EVIDENCE] Screenshot captured: " +
                         std::to_string(jpeg->size()) + " bytes\n");
}

TEST(TestScreenCapture, CompositesEveryMonitorSkippingOneThatFails) {
    ScriptedScreens screens(std::vector<Monitor>{testing::monitor("A", 64, 48), testing::monitor("B", 32, 32),
                                                 testing::monitor("C", 40, 20)},
                            [](const Monitor& m) -> kestrel::Result<RgbaImage> {
                                if (m.name == "B") return kestrel::make_error("BadMatch");
                                return grey(m);
                            });
    const auto before = now_unix_millis();
    Outcome r = outcome_of([&] { return native_capture::test_screen_capture(screens, std::nullopt); });
    const auto after = now_unix_millis();
    ASSERT_TRUE(r.answer.ok) << r.answer.text;
    const auto v = nlohmann::ordered_json::parse(r.answer.text);
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"data", "timestamp", "width", "height"}));
    EXPECT_EQ(v["width"], 104) << "A and C side by side";
    EXPECT_EQ(v["height"], 48);
    EXPECT_GE(v["timestamp"].get<std::int64_t>(), before);
    EXPECT_LE(v["timestamp"].get<std::int64_t>(), after);
    auto img = testing::decode_data_url(v["data"].get<std::string>());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 104u);
    EXPECT_EQ(img->height, 48u);
    const auto jpeg = testing::decode_base64(v["data"].get<std::string>().substr(23));
    EXPECT_EQ(r.out,
              "[CAPTURE] Test capture starting...\n"
              "[CAPTURE] Monitor 0: A (64x48)\n"
              "[CAPTURE] Monitor 1: B (32x32)\n"
              "[CAPTURE] Monitor 2: C (40x20)\n"
              "[CAPTURE] Test capture: 104x48, " +
                  std::to_string(jpeg->size() / 1024) + "KB JPEG\n");
    EXPECT_EQ(r.err, "[CAPTURE] Failed to capture screen 1: BadMatch\n");
}

TEST(TestScreenCapture, FailuresAndTheIgnoredScreenId) {
    struct Case {
        const char* why;
        kestrel::Result<std::vector<Monitor>> list;
        ScriptedScreens::Grab grab;
        const char* error;
    };
    const Case cases[] = {
        {"listing fails: the facility's text alone", kestrel::make_error("no RandR"), grey, "no RandR"},
        {"no monitors", std::vector<Monitor>{}, grey, "No monitors found"},
        {"every capture fails", std::vector<Monitor>{testing::monitor("A", 8, 8)},
         [](const Monitor&) -> kestrel::Result<RgbaImage> { return kestrel::make_error("x"); },
         "No screens could be captured"},
    };
    for (const auto& c : cases) {
        ScriptedScreens screens(c.list, c.grab);
        Outcome r = outcome_of([&] { return native_capture::test_screen_capture(screens, 5u); });
        EXPECT_FALSE(r.answer.ok) << c.why;
        EXPECT_EQ(r.answer.text, c.error) << c.why;
    }

    // A screenId picks nothing: every monitor is captured either way.
    const std::vector<Monitor> three{testing::monitor("A", 8, 8), testing::monitor("B", 8, 8),
                                     testing::monitor("C", 8, 8)};
    ScriptedScreens with_id(three, grey), without(three, grey);
    ASSERT_TRUE(outcome_of([&] { return native_capture::test_screen_capture(with_id, 5u); }).answer.ok);
    ASSERT_TRUE(outcome_of([&] { return native_capture::test_screen_capture(without, std::nullopt); }).answer.ok);
    EXPECT_EQ(with_id.captured, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(without.captured, with_id.captured);
}

TEST(TestScreenCapture, AScreenIdThatIsNotAnUnsignedIntegerFailsBeforeAnythingRuns) {
    auto app = testing::make_fake_app();
    for (const char* payload : {R"({"screenId":"1"})", R"({"screenId":-1})", R"({"screenId":4294967296})"}) {
        ::testing::internal::CaptureStdout();
        auto r = testing::call_command(app.second, "test_screen_capture", payload);
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->ok) << payload;
        EXPECT_EQ(r->text.rfind("invalid args `screenId` for command `test_screen_capture`: invalid ", 0), 0u)
            << r->text;
        EXPECT_EQ(out, "") << payload << ": nothing is logged";
    }
}

TEST(GetAvailableScreens, NumbersTheListAndMarksOnlyTheFirstPrimary) {
    std::vector<Monitor> three{testing::monitor("DP-1", 1920, 1080), testing::monitor("HDMI-1", 960, 540),
                               testing::monitor("eDP-1", 1280, 800)};
    three[2].is_primary = true;  // RandR's primary flag plays no part
    ScriptedScreens screens(three, grey);
    Outcome r = outcome_of([&] { return native_capture::get_available_screens(screens); });
    ASSERT_TRUE(r.answer.ok);
    EXPECT_EQ(r.answer.text, R"([{"id":0,"name":"DP-1","width":1920,"height":1080,"is_primary":true},)"
                             R"({"id":1,"name":"HDMI-1","width":960,"height":540,"is_primary":false},)"
                             R"({"id":2,"name":"eDP-1","width":1280,"height":800,"is_primary":false}])");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(screens.captured.empty());

    ScriptedScreens none(std::vector<Monitor>{}, grey);
    EXPECT_EQ(outcome_of([&] { return native_capture::get_available_screens(none); }).answer.text, "[]");
    ScriptedScreens broken(kestrel::make_error("no RandR"), grey);
    Outcome failed = outcome_of([&] { return native_capture::get_available_screens(broken); });
    EXPECT_FALSE(failed.answer.ok);
    EXPECT_EQ(failed.answer.text, "no RandR");
}

}  // namespace
}  // namespace talvoro
