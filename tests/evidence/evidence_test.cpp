// The violation evidence commands: the interview check before anything else, the queued screenshot and its
// payload, the full queue, the recording markers and the evidence report.

#include "commands/evidence.hpp"
#include "state/app_state.hpp"
#include "state/time.hpp"
#include "support/run_body.hpp"
#include "support/screen_fixture.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace talvoro {
namespace {

using capture::Monitor;
using capture::RgbaImage;
using testing::Answer;
using testing::ScriptedScreens;

const std::string kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

kestrel::Result<RgbaImage> grey(const Monitor& m) { return testing::solid(m.width, m.height, {90, 90, 90}); }

std::shared_ptr<AppState> with_session(std::string uuid = kUuid) {
    auto state = std::make_shared<AppState>();
    state->session->set(InterviewSession{std::move(uuid), "candidate@example.org", "tok", utc_now(), 90, true});
    return state;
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

bool is_v4_uuid(const std::string& s) {
    static const std::regex re("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(s, re);
}

TEST(ViolationEvidence, EveryCommandChecksTheInterviewFirst) {
    struct Case {
        const char* why;
        std::optional<std::string> session_uuid;
        const char* error;
    };
    const Case cases[] = {
        {"no session", std::nullopt, "No active interview session"},
        {"letter case differs", "0F8FAD5B-D9CB-469F-A165-70867728950E", "Interview UUID mismatch"},
        {"trailing space", kUuid + " ", "Interview UUID mismatch"},
    };
    for (const auto& c : cases) {
        auto state = c.session_uuid ? with_session(*c.session_uuid) : std::make_shared<AppState>();
        ScriptedScreens screens(std::vector<Monitor>{testing::monitor("A", 16, 16)}, grey);
        struct Command {
            std::function<kestrel::Task<Reply>()> body;
            std::string first_line;
        };
        const Command commands[] = {
            {[&] { return evidence::capture_violation_screenshot(state, "tab_switch", kUuid, screens); },
             "[EVIDENCE] Capturing violation screenshot for: tab_switch\n"},
            {[&] { return evidence::start_violation_recording(state, "tab_switch", kUuid); },
             "[EVIDENCE] Starting violation video recording for: tab_switch\n"},
            {[&] { return evidence::stop_violation_recording(state, "tab_switch", kUuid); },
             "[EVIDENCE] Stopping violation video recording for: tab_switch\n"},
            {[&] { return evidence::get_interview_evidence(state, kUuid); },
             "[EVIDENCE] Retrieving evidence for interview: " + kUuid + "\n"},
        };
        for (const auto& cmd : commands) {
            Outcome r = outcome_of(cmd.body);
            EXPECT_FALSE(r.answer.ok) << c.why << ": " << cmd.first_line;
            EXPECT_EQ(r.answer.text, c.error) << c.why << ": " << cmd.first_line;
            EXPECT_EQ(r.out, cmd.first_line) << c.why;
        }
        EXPECT_EQ(screens.listings(), 0u) << c.why;
        EXPECT_EQ(screens.grabs(), 0u) << c.why;
        EXPECT_EQ(state->upload_queue->size(), 0u) << c.why;
    }
}

TEST(ViolationEvidence, ScreenshotOfTheFirstMonitorIsQueuedWithItsPayload) {
    auto state = with_session();
    ScriptedScreens screens(std::vector<Monitor>{testing::monitor("A", 320, 200), testing::monitor("B", 64, 64)}, grey);
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        const std::int64_t before = now_unix_millis();
        Outcome r =
            outcome_of([&] { return evidence::capture_violation_screenshot(state, "multiple_faces", kUuid, screens); });
        ASSERT_TRUE(r.answer.ok) << r.answer.text;
        const std::string id = r.answer.value()["evidence_id"].get<std::string>();
        EXPECT_TRUE(is_v4_uuid(id)) << id;
        EXPECT_EQ(r.answer.text, R"({"success":true,"evidence_id":")" + id + R"(","error":null})");
        ids.push_back(id);

        auto item = state->upload_queue->get(id);
        ASSERT_TRUE(item) << "queued under its own id";
        EXPECT_EQ(item->id, id);
        EXPECT_EQ(item->evidence_type, "violation_screenshot_multiple_faces");
        EXPECT_EQ(item->retry_count, 0u);
        EXPECT_GE(item->timestamp, before);
        EXPECT_LE(item->timestamp, now_unix_millis());

        // Declared order, compact; the JPEG in Base64 inside.
        const std::regex payload(
            R"re(\{"evidence_id":"([^"]+)","violation_type":"multiple_faces","interview_uuid":")re" + kUuid +
            R"re(","timestamp":(\d+),"data_type":"screenshot","data":"([A-Za-z0-9+/=]+)"\})re");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(item->data, m, payload)) << item->data.substr(0, 200);
        EXPECT_EQ(m[1], id);
        EXPECT_EQ(std::stoll(m[2]), item->timestamp);
        auto jpeg = testing::decode_base64(m[3]);
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(item->size, jpeg->size()) << "the JPEG's byte count, not the payload's length";
        auto img = testing::decode_jpeg(*jpeg);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, 320u);  // the first monitor alone, not a composite
        EXPECT_EQ(img->height, 200u);
        EXPECT_TRUE(testing::near(img->at(10, 10), {90, 90, 90}));

        EXPECT_EQ(r.out,
                  "[EVIDENCE] Capturing violation screenshot for: multiple_faces\n"
                  "[EVIDENCE] Screenshot captured: " +
                      std::to_string(jpeg->size()) + " bytes, evidence_id: " + id +
                      "\n[EVIDENCE] Violation screenshot queued for upload: " + id + "\n");
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(state->upload_queue->size(), 2u);
    EXPECT_EQ(screens.captured, (std::vector<std::string>{"A", "A"}));
}

TEST(ViolationEvidence, AFullQueueRefusesAndKeepsItsEntries) {
    auto state = with_session();
    for (int i = 0; i < 50; ++i) {
        UploadItem item;
        item.id = "item-" + std::to_string(i);
        item.size = 1;
        ASSERT_TRUE(state->enqueue_upload(item).ok());
    }
    ScriptedScreens screens(std::vector<Monitor>{testing::monitor("A", 16, 16)}, grey);
    Outcome r = outcome_of([&] { return evidence::capture_violation_screenshot(state, "x", kUuid, screens); });
    EXPECT_FALSE(r.answer.ok);
    EXPECT_EQ(r.answer.text, "Failed to queue evidence for upload: Upload queue is full");
    auto entries = state->upload_queue->snapshot();
    ASSERT_EQ(entries.size(), 50u);
    for (const auto& [key, item] : entries) EXPECT_EQ(key.rfind("item-", 0), 0u) << key;
    EXPECT_EQ(r.out.find("queued for upload"), std::string::npos);
}

TEST(ViolationEvidence, GrabFailuresRejectAndQueueNothing) {
    struct Case {
        const char* why;
        kestrel::Result<std::vector<Monitor>> list;
        ScriptedScreens::Grab grab;
        const char* error;
    };
    const std::vector<Monitor> one{testing::monitor("A", 16, 16)};
    const Case cases[] = {
        {"listing fails", kestrel::make_error("no X"), grey, "Failed to get screens: no X"},
        {"no screens", std::vector<Monitor>{}, grey, "No screens available"},
        {"capture fails", one, [](const Monitor&) -> kestrel::Result<RgbaImage> { return kestrel::make_error("gone"); },
         "Failed to capture screen: gone"},
        {"short pixel buffer", one,
         [](const Monitor& m) -> kestrel::Result<RgbaImage> {
             RgbaImage img = testing::solid(m.width, m.height, {});
             img.pixels.resize(img.pixels.size() - 1);
             return img;
         },
         "Failed to create image from raw RGBA data"},
    };
    for (const auto& c : cases) {
        auto state = with_session();
        ScriptedScreens screens(c.list, c.grab);
        Outcome r = outcome_of([&] { return evidence::capture_violation_screenshot(state, "x", kUuid, screens); });
        EXPECT_FALSE(r.answer.ok) << c.why;
        EXPECT_EQ(r.answer.text, c.error) << c.why;
        EXPECT_EQ(r.out, "[EVIDENCE] Capturing violation screenshot for: x\n") << c.why << ": no failure line";
        EXPECT_EQ(state->upload_queue->size(), 0u) << c.why;
    }
}

TEST(ViolationEvidence, RecordingMarkersOnlyAnswer) {
    auto state = with_session();
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        Outcome r = outcome_of([&] { return evidence::start_violation_recording(state, "gaze", kUuid); });
        ASSERT_TRUE(r.answer.ok) << r.answer.text;
        const std::string id = r.answer.value()["evidence_id"].get<std::string>();
        EXPECT_TRUE(is_v4_uuid(id));
        EXPECT_EQ(r.answer.text, R"({"success":true,"evidence_id":")" + id + R"(","error":null})");
        EXPECT_EQ(r.out,
                  "[EVIDENCE] Starting violation video recording for: gaze\n"
                  "[EVIDENCE] Video recording started with evidence_id: " +
                      id + "\n");
        ids.push_back(id);
    }
    EXPECT_NE(ids[0], ids[1]);
    // A stop needs no start before it.
    Outcome r = outcome_of([&] { return evidence::stop_violation_recording(state, "other", kUuid); });
    EXPECT_EQ(r.answer.text, R"({"success":true,"evidence_id":null,"error":null})");
    EXPECT_EQ(r.out,
              "[EVIDENCE] Stopping violation video recording for: other\n"
              "[EVIDENCE] Video recording stopped for violation: other\n");
    EXPECT_EQ(state->upload_queue->size(), 0u);
}

TEST(ViolationEvidence, ReportListsViolationsAndTheQueueWithSortedKeys) {
    auto state = with_session();
    {
        Outcome r = outcome_of([&] { return evidence::get_interview_evidence(state, kUuid); });
        ASSERT_TRUE(r.answer.ok) << r.answer.text;
        const std::regex empty(R"(\{"evidence":\{"interview_uuid":")" + kUuid +
                               R"(","retrieved_at":\d+,"total_evidence_size":0,"upload_queue_size":0,)"
                               R"("violation_count":0,"violations":\[\]\},"success":true\})");
        EXPECT_TRUE(std::regex_match(r.answer.text, empty)) << r.answer.text;
        EXPECT_EQ(r.out, "[EVIDENCE] Retrieving evidence for interview: " + kUuid +
                             "\n[EVIDENCE] Retrieved 0 violations and 0 queued uploads\n");
    }
    const UtcTime at = utc_now();
    state->process_violations->insert("v1", ProcessViolation{"obs", at, ViolationSeverity::Critical, "ev-1"});
    state->process_violations->insert("v2", ProcessViolation{"discord", at, ViolationSeverity::Medium, std::nullopt});
    for (auto [id, size] : {std::pair{"a", 1000}, std::pair{"b", 234}}) {
        UploadItem item;
        item.id = id;
        item.size = std::size_t(size);
        item.data = std::string(5000, 'x');  // the size reported, not the payload's length, is summed
        ASSERT_TRUE(state->enqueue_upload(item).ok());
    }
    Outcome r = outcome_of([&] { return evidence::get_interview_evidence(state, kUuid); });
    ASSERT_TRUE(r.answer.ok) << r.answer.text;
    const auto e = r.answer.value()["evidence"];
    EXPECT_EQ(e["total_evidence_size"], 1234);
    EXPECT_EQ(e["upload_queue_size"], 2);
    EXPECT_EQ(e["violation_count"], 2);
    ASSERT_EQ(e["violations"].size(), 2u);
    const std::string v1 = R"({"detected_at":)" + std::to_string(unix_millis(at)) +
                           R"(,"evidence_id":"ev-1","id":"v1","process_name":"obs","severity":"Critical"})";
    const std::string v2 = R"({"detected_at":)" + std::to_string(unix_millis(at)) +
                           R"(,"evidence_id":null,"id":"v2","process_name":"discord","severity":"Medium"})";
    EXPECT_NE(r.answer.text.find(v1), std::string::npos) << r.answer.text;
    EXPECT_NE(r.answer.text.find(v2), std::string::npos) << r.answer.text;
    EXPECT_NE(r.out.find("[EVIDENCE] Retrieved 2 violations and 2 queued uploads\n"), std::string::npos);
}

}  // namespace
}  // namespace talvoro
