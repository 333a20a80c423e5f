// The display check and the monitoring loop on the dummy-driver desktop, run once with one monitor and once
// with two: the real application, its real monitor list, events caught by native listeners.

#include "support/desktop_support.hpp"
#include "monitor/named_process.hpp"
#include "state/app_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace talvoro::desktop {
namespace {

using namespace std::chrono_literals;

// Every payload of one event, in arrival order.
class Recorder {
public:
    explicit Recorder(std::string event) : event_(std::move(event)) {
        id_ = app().core().listen(event_, [this](const std::string& payload) {
            std::lock_guard lock(mutex_);
            payloads_.push_back(payload);
        });
    }
    ~Recorder() { app().core().unlisten(id_); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<std::string> payloads() const {
        std::lock_guard lock(mutex_);
        return payloads_;
    }
    std::size_t count() const { return payloads().size(); }

private:
    std::string event_;
    std::uint64_t id_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> payloads_;
};

std::size_t harness_monitors() {
    const char* n = std::getenv("HARNESS_MONITORS");
    return n ? static_cast<std::size_t>(std::atoi(n)) : 0;
}

// The first monitor of the framework's list as the monitor family reports it.
nlohmann::json first_monitor() {
    auto list = nlohmann::json::parse(call("get_all_monitors"));
    EXPECT_FALSE(list.empty()) << list.dump();
    return list.empty() ? nlohmann::json::object() : list[0];
}

nlohmann::json description(const nlohmann::json& m, bool with_name) {
    nlohmann::json d = {{"position", {{"x", m["position"][0]}, {"y", m["position"][1]}}},
                        {"scale_factor", m["scale_factor"]},
                        {"size", {{"height", m["size"][1]}, {"width", m["size"][0]}}}};
    if (with_name) d["name"] = m["name"].is_string() ? m["name"] : nlohmann::json("Unknown");
    return d;
}

constexpr const char* kWarning =
    R"({"message":"Multiple displays detected. Please use only one monitor during the interview.",)"
    R"("severity":"medium","type":"multiple_displays"})";

TEST(DisplayDesktopTest, CheckCountsTheMonitorsAndWarnsOnlyForMoreThanOne) {
    const std::size_t count = harness_monitors();
    ASSERT_GE(count, 1u);
    ASSERT_EQ(xrandr_monitors().size(), count) << sh("xrandr --listmonitors");
    Recorder warnings("security-warning");

    auto answer = call("check_display_configuration");
    ASSERT_EQ(answer.rfind("error", 0), std::string::npos) << answer;
    nlohmann::ordered_json expected;
    expected["display_count"] = count;
    expected["has_multiple_monitors"] = count > 1;
    expected["primary_display"] = description(first_monitor(), false);
    EXPECT_EQ(answer, expected.dump());
    EXPECT_EQ(app().state<AppState>()->monitoring_status->get().monitor_count, count);

    // The warning is emitted before the answer is sent.
    if (count > 1) {
        ASSERT_EQ(warnings.count(), 1u);
        EXPECT_EQ(warnings.payloads()[0], kWarning);
    } else {
        EXPECT_EQ(warnings.count(), 0u);
    }
}

TEST(DisplayDesktopTest, LoopWarnsAboutExtraMonitorsOnItsFirstPass) {
    const std::size_t count = harness_monitors();
    auto state = app().state<AppState>();
    Recorder display_warnings("display-warning"), violations("security-violations");
    // A prohibited program marks the end of the pass's process half: its event comes just before the listing.
    testing::NamedProcess marker(testing::unique_name("zoom"));
    ASSERT_TRUE(marker.running());

    EXPECT_EQ(call("start_monitoring_loop"), "null");
    ASSERT_TRUE(poll([&] { return violations.count() >= 1; }, 20s));
    if (count > 1) {
        ASSERT_TRUE(poll([&] { return display_warnings.count() >= 1; }, 20s));
        nlohmann::ordered_json expected;
        expected["display_count"] = count;
        expected["has_multiple_monitors"] = true;
        expected["primary_display"] = description(first_monitor(), true);
        EXPECT_EQ(display_warnings.payloads()[0], expected.dump());
    } else {
        // The listing that follows ours on the GUI thread answers after the loop's; then give the emit time.
        (void)call("get_all_monitors");
        EXPECT_FALSE(poll([&] { return display_warnings.count() > 0; }, 1s)) << display_warnings.payloads()[0];
    }
    // The first tick came at once; the next is 30 s away. Clearing the session ends the loop there.
    EXPECT_EQ(display_warnings.count(), count > 1 ? 1u : 0u);
    state->clear_session();
}

}  // namespace
}  // namespace talvoro::desktop
