// The prohibited-process scan and the process list: injected process lists for the rules, real processes
// through the dispatcher.
#include "commands/monitor.hpp"
#include "commands/monitor_debug.hpp"
#include "commands/monitor_rules.hpp"
#include "lib/text.hpp"
#include "monitor/named_process.hpp"
#include "support/output_capture.hpp"
#include "state/time.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <regex>

using namespace talvoro;
using talvoro::testing::call_command;

namespace {

system_info::Snapshot snapshot_of(std::vector<std::string> names) {
    system_info::Snapshot s;
    std::uint32_t pid = 100;
    for (auto& n : names) s.processes.push_back({pid++, n, 0.0f, 4096});
    return s;
}

std::vector<std::string> keys_of(const nlohmann::ordered_json& o) {
    std::vector<std::string> out;
    for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
    return out;
}

const std::string kPrefix = "🔍 [DEBUG] [MONITOR] ";

}  // namespace

TEST(ProcessRulesTest, ClassifiesByKeywordGroupInOrder) {
    struct {
        const char* text;
        ViolationSeverity expected;
    } cases[] = {
        {"ida-vscode", ViolationSeverity::Critical},  // Critical is tried before anything else
        {"discord-x64dbg", ViolationSeverity::Critical},
        {"teamviewer", ViolationSeverity::High},
        {"chrome-remote-desktop", ViolationSeverity::High},
        {"zoom", ViolationSeverity::Medium},
        {"slack-anydesk", ViolationSeverity::High},  // High before Medium
        {"obs", ViolationSeverity::Low},
        {"vnc", ViolationSeverity::Low},
        {"IDA", ViolationSeverity::Low},  // case-sensitive: callers pass lower case
        {"", ViolationSeverity::Low},
    };
    for (auto& c : cases) EXPECT_EQ(classify_severity(c.text), c.expected) << c.text;
    // The table's own severity column.
    const char* column[] = {"High", "High", "High",   "Low",      "Low",      "Low",      "Low",
                            "Low",  "Low",  "Medium", "Medium",   "Low",      "Medium",   "Low",
                            "Low",  "Low",  "Low",    "Critical", "Critical", "Critical", "Critical"};
    for (std::size_t i = 0; i < PROHIBITED_PROCESSES.size(); ++i) {
        EXPECT_STREQ(to_string(classify_severity(PROHIBITED_PROCESSES[i])), column[i]) << PROHIBITED_PROCESSES[i];
    }
}

TEST(ProcessRulesTest, LowerCasesFullUnicode) {
    EXPECT_EQ(text::utf8_to_lower("DisCord"), "discord");
    EXPECT_EQ(text::utf8_to_lower("S\u212AYPE"), "skype");  // the Kelvin sign lower-cases to an ASCII k
    EXPECT_EQ(text::utf8_to_lower("\u00C9DITEUR"), "\u00E9diteur");
    EXPECT_EQ(text::utf8_to_lower("bad\xFF"
                                  "NAME"),
              "bad\xFF"
              "name");  // not UTF-8: ASCII letters only, no crash
}

TEST(ProcessScanTest, InjectedListsFollowTheMatchAndDeduplicationRules) {
    struct Kept {
        std::string app, rule;
    };
    struct {
        const char* why;
        std::vector<std::string> names;
        std::vector<Kept> kept;
        std::uint32_t raw;
        std::map<std::string, ViolationSeverity> stored;  // severity of the stored records per name
    } cases[] = {
        {"vscode matches rows 5 and 6; the row-5 detection is kept",
         {"vscode"},
         {{"vscode", "prohibited_process_code"}},
         2,
         {{"vscode", ViolationSeverity::Low}}},
        {"several processes of one name keep the first",
         {"slack", "bash", "slack", "slack"},
         {{"slack", "prohibited_process_slack"}},
         3,
         {{"slack", ViolationSeverity::Medium}}},
        {"letter case is kept in the report, ignored in the match",
         {"Discord"},
         {{"Discord", "prohibited_process_discord"}},
         1,
         {{"Discord", ViolationSeverity::Medium}}},
        {"substring match",
         {"obsidian"},
         {{"obsidian", "prohibited_process_obs"}},
         1,
         {{"obsidian", ViolationSeverity::Low}}},
        {"stored severity follows the name, not the row",
         {"ida-vscode"},
         {{"ida-vscode", "prohibited_process_code"}},
         3,
         {{"ida-vscode", ViolationSeverity::Critical}}},
        {"longer than the kernel's 15 bytes",
         {"chrome-remote-desktop"},
         {{"chrome-remote-desktop", "prohibited_process_chrome-remote-desktop"}},
         1,
         {{"chrome-remote-desktop", ViolationSeverity::High}}},
        {"display name with spaces",
         {"Visual Studio Code"},
         {{"Visual Studio Code", "prohibited_process_code"}},
         2,
         {{"Visual Studio Code", ViolationSeverity::Low}}},
        {"full Unicode lower case",
         {"S\u212AYPE"},
         {{"S\u212AYPE", "prohibited_process_skype"}},
         1,
         {{"S\u212AYPE", ViolationSeverity::Low}}},
        {"names differing only in case are different apps",
         {"Zoom", "zoom"},
         {{"Zoom", "prohibited_process_zoom"}, {"zoom", "prohibited_process_zoom"}},
         2,
         {{"Zoom", ViolationSeverity::Medium}, {"zoom", ViolationSeverity::Medium}}},
        {"no match, empty name", {"bash", "", "systemd"}, {}, 0, {}},
        {"empty snapshot", {}, {}, 0, {}},
    };
    for (auto& c : cases) {
        AppState state;
        state.monitoring_status->write([](MonitoringStatus& s) { s.violation_count = 10; });
        const auto before = utc_now();
        nlohmann::json result;
        {
            talvoro::testing::StdoutCapture quiet;
            result = scan_snapshot(state, snapshot_of(c.names));
        }
        EXPECT_EQ(result["processCount"], c.names.size()) << c.why;
        EXPECT_EQ(result["windowCount"], 0) << c.why;
        ASSERT_EQ(result["violations"].size(), c.kept.size()) << c.why;
        for (std::size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(result["violations"][i]["detectedApp"], c.kept[i].app) << c.why;
            EXPECT_EQ(result["violations"][i]["rule"], c.kept[i].rule) << c.why;
        }
        auto status = state.monitoring_status->get();
        EXPECT_EQ(status.violation_count, 10 + c.raw + c.kept.size()) << c.why;
        EXPECT_GE(status.last_update, before) << c.why;  // set even without a match

        auto stored = state.process_violations->snapshot();
        EXPECT_LE(stored.size(), c.raw) << c.why;
        for (auto& [key, v] : stored) {
            EXPECT_EQ(key, v.process_name + "_" + std::to_string(unix_seconds(v.detected_at))) << c.why;
            ASSERT_TRUE(c.stored.count(v.process_name)) << c.why << ": " << v.process_name;
            EXPECT_EQ(v.severity, c.stored.at(v.process_name)) << c.why;
            EXPECT_FALSE(v.evidence_id) << c.why;
        }
        for (auto& [name, severity] : c.stored) {
            EXPECT_TRUE(
                std::any_of(stored.begin(), stored.end(), [&](auto& kv) { return kv.second.process_name == name; }))
                << c.why << ": " << name;
        }
    }
}

TEST(ProcessScanTest, LogsEachStepAndAnswersSortedKeys) {
    AppState state;
    talvoro::testing::StdoutCapture out;
    auto result = scan_snapshot(state, snapshot_of({"vscode", "bash"}));
    out.restore();
    auto lines = out.lines();
    ASSERT_EQ(lines.size(), 6u) << out.text();
    EXPECT_EQ(lines[0], kPrefix + "Detected prohibited process: vscode (matches rule: prohibited_process_code)");
    EXPECT_EQ(lines[1], kPrefix + "Detected prohibited process: vscode (matches rule: prohibited_process_vscode)");
    EXPECT_EQ(lines[2], kPrefix + "Raw scan complete: 2 processes scanned, 2 violations found");
    EXPECT_EQ(lines[3], kPrefix + "Filtered out duplicate violation for app: vscode");
    EXPECT_EQ(lines[4], kPrefix + "After filtering: 1 unique violations");
    std::regex prepared(
        "🔍 \\[DEBUG\\] \\[MONITOR\\] Scan result prepared: Object \\{\"processCount\": Number\\(2\\), "
        "\"timestamp\": Number\\(\\d+\\), \"violations\": Array \\[Object \\{\"detectedApp\": String\\(\"vscode\"\\), "
        "\"rule\": String\\(\"prohibited_process_code\"\\), \"timestamp\": Number\\(\\d+\\)\\}\\], "
        "\"windowCount\": Number\\(0\\)\\}");
    EXPECT_TRUE(std::regex_match(lines[5], prepared)) << lines[5];

    auto text = JsonValue(result).text();
    auto ordered = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(keys_of(ordered), (std::vector<std::string>{"processCount", "timestamp", "violations", "windowCount"}));
    EXPECT_EQ(keys_of(ordered["violations"][0]), (std::vector<std::string>{"detectedApp", "rule", "timestamp"}));
}

TEST(ProcessScanTest, LoopScanKeepsEveryMatchWithTheRowsSeverity) {
    auto r = loop_scan(snapshot_of({"ida-vscode", "Discord", "Discord", "bash"}));
    EXPECT_EQ(r.process_count, 4u);
    std::vector<std::pair<std::string, std::string>> got;
    for (auto& v : r.violations) got.emplace_back(v.process_name, to_string(v.severity));
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"ida-vscode", "Low"},       // code
                                                                     {"ida-vscode", "Low"},       // vscode
                                                                     {"ida-vscode", "Critical"},  // ida
                                                                     {"Discord", "Medium"},
                                                                     {"Discord", "Medium"}}));
}

TEST(ProcessScanTest, ScanResultJsonAndDebugNotation) {
    ProcessScanResult r;
    auto t = *parse_rfc3339("2024-01-02T03:04:05.120Z");
    r.violations.push_back({"vscode", t, ViolationSeverity::Low, std::nullopt});
    r.violations.push_back({"x\"y", *parse_rfc3339("2024-01-02T03:04:05Z"), ViolationSeverity::Critical, "ev-1"});
    r.process_count = 3;
    r.timestamp = 1704164645120;
    EXPECT_EQ(to_json(r).dump(),
              R"({"violations":[{"process_name":"vscode","detected_at":"2024-01-02T03:04:05.120Z","severity":"Low",)"
              R"("evidence_id":null},{"process_name":"x\"y","detected_at":"2024-01-02T03:04:05Z",)"
              R"("severity":"Critical","evidence_id":"ev-1"}],"process_count":3,"timestamp":1704164645120})");
    EXPECT_EQ(debug_notation(r),
              R"(ProcessScanResult { violations: [ProcessViolation { process_name: "vscode", )"
              R"(detected_at: 2024-01-02T03:04:05.120Z, severity: Low, evidence_id: None }, )"
              R"(ProcessViolation { process_name: "x\"y", detected_at: 2024-01-02T03:04:05Z, severity: Critical, )"
              R"(evidence_id: Some("ev-1") }], process_count: 3, timestamp: 1704164645120 })");
    EXPECT_EQ(debug_notation(ProcessScanResult{}),
              "ProcessScanResult { violations: [], process_count: 0, timestamp: 0 }");
}

TEST(ProcessScanTest, JsonDebugNotationShowsEveryKind) {
    nlohmann::json v = {{"b", true},          {"a", nullptr},  {"n", -2.5},
                        {"s", "line\n\"q\""}, {"l", {1, "x"}}, {"o", nlohmann::json::object()}};
    EXPECT_EQ(debug_notation(v), R"(Object {"a": Null, "b": Bool(true), "l": Array [Number(1), String("x")], )"
                                 R"("n": Number(-2.5), "o": Object {}, "s": String("line\n\"q\"")})");
}

TEST(ProcessListTest, ListsEveryProcessInOrderWithKibibytes) {
    system_info::Snapshot s;
    s.processes.push_back({7, "a", 0.1f, 12288});
    s.processes.push_back({3, "b", std::numeric_limits<float>::quiet_NaN(), 12287});
    s.processes.push_back({5, "c", std::numeric_limits<float>::infinity(), 0});
    s.processes.push_back({9, "d", 150.0f, 1ull << 40});
    EXPECT_EQ(process_list(s).dump(), R"([{"pid":7,"name":"a","cpu_usage":0.1,"memory_kb":12},)"
                                      R"({"pid":3,"name":"b","cpu_usage":null,"memory_kb":11},)"
                                      R"({"pid":5,"name":"c","cpu_usage":null,"memory_kb":0},)"
                                      R"({"pid":9,"name":"d","cpu_usage":150.0,"memory_kb":1073741824}])");
    EXPECT_EQ(process_list({}).dump(), "[]");
}

// Real programs under prohibited names, found through the dispatcher, and gone once they end.
TEST(ProcessScanTest, FindsRealProcessesThroughTheDispatcher) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    auto state = std::make_shared<AppState>();
    app.manage(state);
    using talvoro::testing::unique_name;
    const std::string vscode_name = unique_name("vscode"), discord_name = unique_name("Discord"),
                      obs_name = unique_name("obs");
    talvoro::testing::NamedProcess vscode(vscode_name), discord(discord_name), obs(obs_name);
    ASSERT_TRUE(vscode.running() && discord.running() && obs.running());

    auto rules_for = [](const nlohmann::json& result) {
        std::map<std::string, std::string> out;
        for (auto& v : result["violations"]) out[v["detectedApp"]] = v["rule"];
        return out;
    };
    talvoro::testing::StdoutCapture out;
    auto found = call_command(app, "scan_prohibited_processes");
    out.restore();
    ASSERT_TRUE(found && found->ok) << (found ? found->text : "not found");
    EXPECT_EQ(out.lines().at(0), kPrefix + "Starting prohibited application scan");
    auto rules = rules_for(found->value());
    EXPECT_EQ(rules[vscode_name], "prohibited_process_code");
    EXPECT_EQ(rules[discord_name], "prohibited_process_discord");
    EXPECT_EQ(rules[obs_name], "prohibited_process_obs");
    EXPECT_GT(found->value()["processCount"].get<int>(), 3);
    bool stored_medium = false;
    for (auto& [key, v] : state->process_violations->snapshot()) {
        if (v.process_name == discord_name) stored_medium = v.severity == ViolationSeverity::Medium;
    }
    EXPECT_TRUE(stored_medium);

    auto listed = call_command(app, "get_running_processes");
    ASSERT_TRUE(listed && listed->ok);
    bool listed_child = false;
    for (auto& p : listed->ordered()) {
        if (p["pid"] != vscode.pid()) continue;
        listed_child = true;
        EXPECT_EQ(keys_of(p), (std::vector<std::string>{"pid", "name", "cpu_usage", "memory_kb"}));
        EXPECT_EQ(p["name"], vscode_name);
        EXPECT_GT(p["memory_kb"].get<std::uint64_t>(), 0u);
    }
    EXPECT_TRUE(listed_child);

    vscode.stop();
    discord.stop();
    obs.stop();
    talvoro::testing::StdoutCapture quiet;
    auto after = call_command(app, "scan_prohibited_processes");
    quiet.restore();
    ASSERT_TRUE(after && after->ok);
    rules = rules_for(after->value());
    EXPECT_FALSE(rules.count(vscode_name));
    EXPECT_FALSE(rules.count(discord_name));
    EXPECT_FALSE(rules.count(obs_name));
}
