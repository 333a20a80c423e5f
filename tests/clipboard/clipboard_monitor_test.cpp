// The six clipboard commands through the real dispatcher, with xclip owning the desktop's clipboard.
// The monitor's state is process-wide: the first test must run before anything starts the monitor.

#include "services/clipboard/content_digest.hpp"
#include "state/time.hpp"
#include "support/monitor_fixture.hpp"
#include "xclip.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace talvoro {
namespace {

using testing::xclip_output;
using testing::XclipOwner;
using namespace std::chrono_literals;

const std::string hello_hash = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

class ClipboardMonitorTest : public testing::MonitorFixture {
protected:
    ClipboardMonitorTest()
        : MonitorFixture("start_clipboard_monitoring", "stop_clipboard_monitoring",
                         "[Clipboard Monitor] Monitoring stopped") {}

    nlohmann::json stats() { return call("get_clipboard_stats").value(); }
    // Waits, with a bound, until the poll loops have counted `n` changes since the start.
    void wait_changes(std::uint32_t n) {
        auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (stats()["total_changes"] == n) return;
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "total_changes did not reach " << n << ": " << stats().dump();
    }
    void wait_violations(std::size_t n) {
        ASSERT_TRUE(fake->wait_for_events("clipboard-violation", n, 20s));
        ASSERT_TRUE(fake->wait_for_events("securityViolation", n, 20s));
    }

    // The n-th pair of events must be the report of `text`: exact payloads, keys in their order.
    void expect_report(std::size_t n, const std::string& text, const std::string& what) {
        auto own = fake->events_named("clipboard-violation").at(n);
        auto shared = fake->events_named("securityViolation").at(n);
        auto ts = own.payload()["timestamp"].get<std::uint64_t>();
        std::string digest = clipboard::sha256_hex(text);
        std::string description = "Clipboard content changed during interview (" + what + ")";
        EXPECT_EQ(own.payload_json, "{\"timestamp\":" + std::to_string(ts) + ",\"content_hash\":\"" + digest +
                                        "\",\"content_length\":" + std::to_string(text.size()) +
                                        ",\"violation_type\":\"clipboard_changed\",\"description\":\"" + description +
                                        "\"}");
        EXPECT_EQ(shared.payload_json, "{\"blocked\":false,\"description\":\"" + description +
                                           "\",\"evidence\":{\"change_detected\":true,\"content_hash\":\"" + digest +
                                           "\",\"content_length\":" + std::to_string(text.size()) +
                                           "},\"timestamp\":" + std::to_string(ts) + ",\"type\":\"clipboard_access\"}");
        EXPECT_EQ(out->occurrences("[Clipboard Monitor] 🚨 VIOLATION: Clipboard content changed - " +
                                   std::to_string(text.size()) + " chars, hash: " + digest.substr(0, 8) + "\n"),
                  1u);
    }
};

TEST_F(ClipboardMonitorTest, BeforeAnyStart) {
    XclipOwner owner("hello");
    EXPECT_EQ(call("is_clipboard_monitoring_active").text, "false");
    EXPECT_EQ(call("get_clipboard_stats").text,
              "{\"monitoring_active\":false,\"total_changes\":0,\"violations_count\":0,\"last_change_time\":0,"
              "\"current_content_hash\":\"" +
                  hello_hash + "\"}");
    EXPECT_EQ(call("stop_clipboard_monitoring").text, "null");
    EXPECT_EQ(call("get_current_clipboard_hash").text, "\"" + hello_hash + "\"");
    EXPECT_EQ(out->text().find("[Clipboard Monitor]"), std::string::npos);
}

TEST_F(ClipboardMonitorTest, ReportsChangesFromTheSecondOn) {
    auto owner = std::make_unique<XclipOwner>("hello");
    start();
    EXPECT_TRUE(
        out->wait_for("[Clipboard Monitor] Starting clipboard monitoring\n"
                      "[Clipboard Monitor] Baseline established with hash: 2cf24dba\n"));
    EXPECT_EQ(call("is_clipboard_monitoring_active").text, "true");

    // The first change is counted, not reported.
    owner = std::make_unique<XclipOwner>("world");
    wait_changes(1);
    EXPECT_EQ(stats()["violations_count"], 0);
    EXPECT_TRUE(fake->events().empty());

    auto before = std::uint64_t(now_unix_millis());
    owner = std::make_unique<XclipOwner>("hello");
    wait_violations(1);
    expect_report(0, "hello", "5 characters");
    auto ts = fake->events_named("clipboard-violation")[0].payload()["timestamp"].get<std::uint64_t>();
    EXPECT_GE(ts, before);
    auto s = stats();
    EXPECT_EQ(s["monitoring_active"], true);
    EXPECT_EQ(s["total_changes"], 2);
    EXPECT_EQ(s["violations_count"], 1);
    EXPECT_GE(s["last_change_time"].get<std::uint64_t>(), ts);
    EXPECT_EQ(s["current_content_hash"], hello_hash);

    // Each row: what the clipboard becomes, and whether that is reported and how.
    struct Step {
        const char* why;
        std::optional<std::string> text;  // none: the owner is killed, or the clipboard cleared
        bool clear;
        const char* what;  // nullptr: counted but not reported
    };
    const Step steps[] = {
        {"two-byte letter counts bytes", "\xc3\xa9", false, "2 characters"},
        {"readable empty text is reported", "", false, "cleared"},
        {"killed owner leaves no text", std::nullopt, false, nullptr},
        {"text after lost text", "again", false, "5 characters"},
        {"cleared clipboard leaves no text", std::nullopt, true, nullptr},
        {"text after a clear", "last", false, "4 characters"},
    };
    std::uint32_t changes = 2;
    std::size_t reports = 1;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.why);
        if (step.text) {
            owner = std::make_unique<XclipOwner>(*step.text);
        } else if (step.clear) {
            EXPECT_EQ(call("clear_clipboard").text, "null");
            EXPECT_FALSE(xclip_output().ok);
        } else {
            owner->kill_now();
        }
        wait_changes(++changes);
        if (step.what) {
            wait_violations(++reports);
            expect_report(reports - 1, *step.text, step.what);
        }
        EXPECT_EQ(stats()["violations_count"], reports);
    }
    // Lost text was never reported: the events are exactly the reported rows.
    EXPECT_EQ(fake->events_named("clipboard-violation").size(), reports);
    EXPECT_EQ(out->occurrences("[Clipboard Monitor] Clipboard cleared for security\n"), 1u);

    // The same text again is no change.
    owner = std::make_unique<XclipOwner>("last");
    std::this_thread::sleep_for(1100ms);  // two ticks of the loop
    EXPECT_EQ(stats()["total_changes"], changes);
}

TEST_F(ClipboardMonitorTest, HugeTextIsReadOnlyUpTo16MiB) {
    auto owner = std::make_unique<XclipOwner>("small");
    start();
    owner = std::make_unique<XclipOwner>("first change");
    wait_changes(1);
    std::string big(17 * 1024 * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = char('a' + i % 26);
    owner = std::make_unique<XclipOwner>(big);
    wait_violations(1);
    std::string kept = big.substr(0, 16 * 1024 * 1024);
    expect_report(0, kept, "16777216 characters");
    EXPECT_EQ(call("get_current_clipboard_hash").text, "\"" + clipboard::sha256_hex(kept) + "\"");
}

TEST_F(ClipboardMonitorTest, BaselineLineShowsEmptyOnlyWithoutText) {
    struct Case {
        const char* why;
        std::optional<std::string> text;  // none: no owner
        const char* shown;
    };
    const Case cases[] = {
        {"no owner, no text", std::nullopt, "empty"},
        {"a readable text of length zero has a digest", "", "e3b0c442"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::unique_ptr<XclipOwner> owner;
        if (c.text)
            owner = std::make_unique<XclipOwner>(*c.text);
        else
            EXPECT_EQ(call("clear_clipboard").text, "null");
        auto before = out->occurrences("[Clipboard Monitor] Baseline established with hash: ");
        start();
        EXPECT_TRUE(
            out->wait_for("[Clipboard Monitor] Baseline established with hash: " + std::string(c.shown) + "\n"));
        EXPECT_EQ(out->occurrences("[Clipboard Monitor] Baseline established with hash: "), before + 1);
    }
}

TEST_F(ClipboardMonitorTest, StopKeepsCountersAndEndsTheLoop) {
    auto owner = std::make_unique<XclipOwner>("one");
    start();
    owner = std::make_unique<XclipOwner>("two");
    wait_changes(1);
    owner = std::make_unique<XclipOwner>("three");
    wait_violations(1);

    EXPECT_EQ(call("stop_clipboard_monitoring").text, "null");
    EXPECT_EQ(call("is_clipboard_monitoring_active").text, "false");
    EXPECT_TRUE(out->wait_for("[Clipboard Monitor] Monitoring stopped\n", 1, 15s));
    auto now = std::uint64_t(now_unix_millis());
    auto s = stats();
    EXPECT_EQ(s["monitoring_active"], false);
    EXPECT_EQ(s["total_changes"], 2);
    EXPECT_EQ(s["violations_count"], 1);
    EXPECT_GE(s["last_change_time"].get<std::uint64_t>(), now);
    EXPECT_EQ(call("stop_clipboard_monitoring").text, "null");
    EXPECT_EQ(out->occurrences("[Clipboard Monitor] Clipboard monitoring stopped\n"), 2u);
}

TEST_F(ClipboardMonitorTest, SecondStartResetsAndCountsEachChangeOnce) {
    auto owner = std::make_unique<XclipOwner>("a");
    start();
    owner = std::make_unique<XclipOwner>("b");
    wait_changes(1);
    start();
    EXPECT_TRUE(out->wait_for("[Clipboard Monitor] Baseline established with hash: ", 2));
    EXPECT_EQ(stats()["total_changes"], 0);
    owner = std::make_unique<XclipOwner>("c");
    wait_changes(1);
    owner = std::make_unique<XclipOwner>("d");
    wait_violations(1);
    std::this_thread::sleep_for(1100ms);  // both loops have read "d" by now
    auto s = stats();
    EXPECT_EQ(s["total_changes"], 2);
    EXPECT_EQ(s["violations_count"], 1);
    EXPECT_EQ(fake->events_named("clipboard-violation").size(), 1u);
}

TEST_F(ClipboardMonitorTest, EmissionFailuresAreLoggedAndCounted) {
    fake->fail_emits(true);
    auto owner = std::make_unique<XclipOwner>("p");
    start();
    owner = std::make_unique<XclipOwner>("q");
    wait_changes(1);
    owner = std::make_unique<XclipOwner>("r");
    EXPECT_TRUE(
        err->wait_for("[Clipboard Monitor] Failed to emit violation: delivery failed\n"
                      "[Clipboard Monitor] Failed to emit security violation: delivery failed\n"));
    EXPECT_EQ(stats()["violations_count"], 1);
}

TEST_F(ClipboardMonitorTest, WithoutDisplayTheFacilityErrorIsAnswered) {
    std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", ":9999", 1);
    const std::string cause = "Failed to access clipboard: cannot open the X display \":9999\"";
    auto hash = call("get_current_clipboard_hash");
    auto clear = call("clear_clipboard");
    auto current = stats()["current_content_hash"];
    start();
    EXPECT_TRUE(out->wait_for("[Clipboard Monitor] Baseline established with hash: empty\n"));
    EXPECT_TRUE(err->wait_for("[Clipboard Monitor] Error reading clipboard: " + cause + "\n", 2));
    call("stop_clipboard_monitoring");
    EXPECT_TRUE(out->wait_for("[Clipboard Monitor] Monitoring stopped", loops_started));
    setenv("DISPLAY", display.c_str(), 1);

    EXPECT_FALSE(hash.ok);
    EXPECT_EQ(hash.text, cause);
    EXPECT_FALSE(clear.ok);
    EXPECT_EQ(clear.text, cause);
    EXPECT_EQ(current, "");
    EXPECT_EQ(stats()["total_changes"], 0);
}

}  // namespace
}  // namespace talvoro
