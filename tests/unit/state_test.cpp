#include "state/app_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace talvoro;

TEST(AppStateTest, StartsWithTheDocumentedValues) {
    auto before = utc_now();
    AppState s;
    EXPECT_FALSE(s.session->get().has_value());
    EXPECT_EQ(s.upload_queue->size(), 0u);
    auto m = s.monitoring_status->get();
    EXPECT_FALSE(m.is_active);
    EXPECT_GE(m.last_update, before);
    EXPECT_EQ(m.violation_count, 0u);
    EXPECT_EQ(m.focus_lost_count, 0u);
    EXPECT_EQ(m.monitor_count, 1u);
    EXPECT_FALSE(s.is_capturing->get_now());
    EXPECT_TRUE(s.latest_frame->get().empty());
    EXPECT_EQ(s.frame_width->get(), 0u);
    EXPECT_EQ(s.frame_height->get(), 0u);
    EXPECT_EQ(s.screen_count->get_now(), 0u);
    EXPECT_EQ(s.fps->get_now(), 0.0);
    EXPECT_EQ(s.jpeg_quality->get_now(), 50);
}

TEST(AppStateTest, ClearStepEmptiesSessionFlagAndQueueOnly) {
    AppState s;
    s.session->set(InterviewSession{"u", "e", "t", utc_now(), 90, true});
    s.monitoring_status->write([](MonitoringStatus& m) {
        m.is_active = true;
        m.violation_count = 3;
        m.focus_lost_count = 2;
    });
    ASSERT_TRUE(s.enqueue_upload(UploadItem{"a", "screenshot", "x", 1, 1, 0}).ok());
    s.evidence_store->insert("e1", {1, 2});
    s.process_violations->insert("p", ProcessViolation{"obs", utc_now(), ViolationSeverity::High, std::nullopt});
    s.clear_session();
    EXPECT_FALSE(s.get_current_session().has_value());
    auto m = s.monitoring_status->get();
    EXPECT_FALSE(m.is_active);
    EXPECT_EQ(m.violation_count, 3u);
    EXPECT_EQ(m.focus_lost_count, 2u);
    EXPECT_EQ(s.upload_queue->size(), 0u);
    EXPECT_EQ(s.evidence_store->size(), 1u);
    EXPECT_EQ(s.process_violations->size(), 1u);
}

TEST(AppStateTest, ConcurrentEnqueueNeverPassesFifty) {
    AppState s;
    std::atomic<int> accepted{0}, refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                auto r = s.enqueue_upload(UploadItem{std::to_string(t) + "-" + std::to_string(i), "x", "", 0, 0, 0});
                if (r.ok()) {
                    ++accepted;
                } else {
                    EXPECT_EQ(r.message(), "Upload queue is full");
                    ++refused;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(accepted.load(), 50);
    EXPECT_EQ(refused.load(), 16 * 20 - 50);
    EXPECT_EQ(s.upload_queue->size(), 50u);
}

TEST(AppStateTest, ProcessViolationKeepsDeclaredFieldOrder) {
    ProcessViolation v{"Discord", *parse_rfc3339("2026-01-02T03:04:05.5Z"), ViolationSeverity::Critical, std::nullopt};
    EXPECT_EQ(
        to_json(v).dump(),
        R"({"process_name":"Discord","detected_at":"2026-01-02T03:04:05.500Z","severity":"Critical","evidence_id":null})");
}
