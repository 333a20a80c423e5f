// The file-system monitor end to end: a real inotify watcher on private folders, the real shell tools
// making the changes, the commands' answers and the events a fake application receives.

#include "commands/browser.hpp"
#include "commands/filesystem.hpp"
#include "services/fs_watch/fs_monitor.hpp"
#include "support/folders.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

namespace talvoro {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

// Runs a shell command line; the paths in it are private test folders without special characters.
void sh(const std::string& line) { ASSERT_EQ(std::system(line.c_str()), 0) << line; }

class FsMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs_watch::stop_monitoring();
        ASSERT_TRUE(test::wait_until([] { return fs_watch::running_event_tasks() == 0; }));
        fs::create_directories(watched_ / "sub");
    }
    void TearDown() override {
        fs_watch::stop_monitoring();
        EXPECT_TRUE(test::wait_until([] { return fs_watch::running_event_tasks() == 0; }));
    }

    void start(std::optional<std::vector<std::string>> paths) {
        auto r = test::run_task(start_file_system_monitoring(std::move(paths), nullptr, app_.handle));
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r.value().text(), "null");
    }
    ordered_json stats() {
        auto r = test::run_task(get_file_system_stats());
        return ordered_json::parse(r.value().text());
    }
    std::pair<std::uint32_t, std::uint32_t> counts() {
        auto s = fs_watch::stats();
        return {s.total_events, s.violations_count};
    }
    // Waits until the counters reach `total` and `violations` and the last violation's securityViolation
    // has gone out (counting comes before emitting), then checks the counters are exactly that.
    void expect_counts(std::uint32_t total, std::uint32_t violations) {
        test::wait_until([&] {
            return counts().first >= total && counts().second >= violations &&
                   app_.core->events_named("securityViolation").size() + violations_before_clear_ >= violations;
        });
        EXPECT_EQ(counts(), std::make_pair(total, violations));
    }
    void clear_events() {
        violations_before_clear_ = counts().second;
        app_.core->clear_events();
    }
    std::vector<ordered_json> violations() {
        std::vector<ordered_json> out;
        for (const auto& e : app_.core->events()) {
            if (e.name == "filesystem-violation") out.push_back(ordered_json::parse(e.payload_json));
        }
        return out;
    }
    std::string p(const std::string& rel) const { return (watched_ / rel).string(); }

    test::FakeApp app_;
    std::uint32_t violations_before_clear_ = 0;
    test::TempTree tree_;
    fs::path watched_ = tree_ / "w";
};

// The kind table as the monitor sees the tools' notifications:
//   touch new file   -> IN_CREATE + IN_ATTRIB           = create + modify (2 violations)
//   append           -> IN_MODIFY                       = modify          (1 violation)
//   mv a b           -> IN_MOVED_FROM a + IN_MOVED_TO b = modify + modify (2 violations)
//   rm               -> IN_DELETE                       = remove          (counted, not reported)
//   change in sub/   -> nothing (the watch is not recursive)
TEST_F(FsMonitorTest, ReportsCreationsAndModificationsCountsEverything) {
    start(std::vector<std::string>{watched_.string()});
    EXPECT_TRUE(test::run_task(is_file_system_monitoring_active()).value().text() == "true");

    sh("touch " + p("a.txt"));
    expect_counts(2, 2);
    auto v = violations();
    ASSERT_EQ(v.size(), 2u);
    // Declared field order, and the values of a creation.
    std::vector<std::string> keys;
    for (auto it = v[0].begin(); it != v[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "event_type", "file_path", "file_name", "file_size",
                                              "violation_type", "description"}));
    EXPECT_EQ(v[0]["event_type"], "create");
    EXPECT_EQ(v[0]["file_path"], p("a.txt"));
    EXPECT_EQ(v[0]["file_name"], "a.txt");
    EXPECT_EQ(v[0]["file_size"], 0);
    EXPECT_EQ(v[0]["violation_type"], "file_created");
    EXPECT_EQ(v[0]["description"], "File created during interview: a.txt");
    EXPECT_EQ(v[1]["event_type"], "modify");
    EXPECT_EQ(v[1]["violation_type"], "file_modified");
    EXPECT_EQ(v[1]["description"], "File modified during interview: a.txt");

    // Each violation is followed by its securityViolation, same time and text, keys sorted.
    auto events = app_.core->events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].name, "securityViolation");
    const auto ts = v[0]["timestamp"].get<std::int64_t>();
    EXPECT_EQ(events[1].payload_json,
              fmt::format("{{\"blocked\":false,\"description\":\"File created during interview: a.txt\","
                          "\"evidence\":{{\"event_type\":\"create\",\"file_name\":\"a.txt\",\"file_path\":\"{}\","
                          "\"file_size\":0}},\"timestamp\":{},\"type\":\"file_system_change\"}}",
                          p("a.txt"), ts));

    sh("printf x >> " + p("a.txt"));
    expect_counts(3, 3);
    v = violations();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[2]["event_type"], "modify");
    EXPECT_EQ(v[2]["file_size"], 1);

    sh("mv " + p("a.txt") + " " + p("b.txt"));
    expect_counts(5, 5);
    v = violations();
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[3]["file_name"], "a.txt");
    EXPECT_TRUE(v[3]["file_size"].is_null());  // gone by the time it is processed
    EXPECT_EQ(v[4]["file_name"], "b.txt");
    EXPECT_EQ(v[4]["event_type"], "modify");
    EXPECT_EQ(v[4]["file_size"], 1);

    sh("rm " + p("b.txt"));
    expect_counts(6, 5);
    EXPECT_EQ(violations().size(), 5u);

    // Not seen: the subfolder's change. The sentinel after it is seen, and nothing else came in between.
    sh("touch " + p("sub/c.txt"));
    sh("touch " + p("sentinel"));
    expect_counts(8, 7);
    v = violations();
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v[5]["file_name"], "sentinel");
    EXPECT_EQ(v[6]["file_name"], "sentinel");

    // Stop releases the watcher and ends the event task; later changes give nothing.
    EXPECT_EQ(test::run_task(stop_file_system_monitoring()).value().text(), "null");
    ASSERT_TRUE(test::wait_until([] { return fs_watch::running_event_tasks() == 0; }));
    sh("touch " + p("after-stop"));
    sh("printf y >> " + p("sentinel"));
    EXPECT_EQ(test::run_task(is_file_system_monitoring_active()).value().text(), "false");
    auto s = stats();
    EXPECT_EQ(s["monitoring_active"], false);
    EXPECT_EQ(s["watched_paths"], json::array({watched_.string()}));
    EXPECT_EQ(s["total_events"], 8);
    EXPECT_EQ(s["violations_count"], 7);
    EXPECT_EQ(violations().size(), 7u);
}

// Without customPaths: the folders a private HOME's user-dirs.dirs names, then /tmp and /Users/$USER/Downloads.
// /tmp is shared with other tests, so only this test's own files are looked at.
TEST_F(FsMonitorTest, DefaultFoldersComeFromTheUserFolderConfiguration) {
    const fs::path home = tree_ / "home";
    fs::create_directories(home / ".config");
    fs::create_directories(home / "Dl");
    fs::create_directories(home / "Desk");
    std::ofstream(home / ".config/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n"
           "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_MUSIC_DIR=\"$HOME/\"\n";
    test::ScopedEnv home_env("HOME", home.string());
    test::ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv user_env("USER", "talvoro-nobody");
    const std::string h = home.string();

    ::testing::internal::CaptureStdout();
    start(std::nullopt);
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (const std::string& line : {
             "[FileSystem Monitor] Starting file system monitoring\n"
             "[FileSystem Monitor] Watching 5 directories:\n"
             "  - " +
                 h + "/Dl\n  - " + h + "/Desk\n  - " + h + "/Docs\n  - /tmp\n  - /Users/talvoro-nobody/Downloads\n",
             "[FileSystem Monitor] Path does not exist, skipping: " + h + "/Docs\n",
             std::string("[FileSystem Monitor] Path does not exist, skipping: /Users/talvoro-nobody/Downloads\n"),
         }) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nnot in:\n" << out;
    }
    EXPECT_EQ(test::run_task(get_watched_directories()).value().text(),
              json({h + "/Dl", h + "/Desk", h + "/Docs", "/tmp", "/Users/talvoro-nobody/Downloads"}).dump());

    sh("touch " + h + "/Dl/report.pdf");
    sh("printf x > " + h + "/Desk/notes.txt");
    auto mine = [&] {
        std::vector<std::string> out;
        for (const auto& v : violations()) {
            const auto path = v["file_path"].get<std::string>();
            if (path.rfind(h + "/", 0) == 0) out.push_back(v["event_type"].get<std::string>() + " " + path);
        }
        return out;
    };
    test::wait_until([&] { return mine().size() >= 4; });
    EXPECT_EQ(mine(), (std::vector<std::string>{"create " + h + "/Dl/report.pdf", "modify " + h + "/Dl/report.pdf",
                                                "create " + h + "/Desk/notes.txt", "modify " + h + "/Desk/notes.txt"}));
}

TEST_F(FsMonitorTest, StatsReportTheCallTimeAndDeclaredOrder) {
    start(std::vector<std::string>{watched_.string()});
    const auto before = now_unix_millis();
    auto s = stats();
    std::vector<std::string> keys;
    for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"monitoring_active", "watched_paths", "total_events", "violations_count",
                                              "last_event_time"}));
    EXPECT_GE(s["last_event_time"].get<std::int64_t>(), before);
    EXPECT_EQ(s["monitoring_active"], true);
}

TEST_F(FsMonitorTest, MissingAndEmptyCustomPathsAreKept) {
    const std::string missing = p("does-not-exist");
    start(std::vector<std::string>{missing, watched_.string()});
    EXPECT_EQ(test::run_task(get_watched_directories()).value().text(), json({missing, watched_.string()}).dump());
    sh("touch " + p("x"));
    expect_counts(2, 2);

    // A NUL byte cannot be in a file name: not the folder before it.
    ::testing::internal::CaptureStdout();
    start(std::vector<std::string>{watched_.string() + std::string("\0x", 2)});
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("[FileSystem Monitor] Path does not exist, skipping: " +
                                                            watched_.string()),
              std::string::npos);

    start(std::vector<std::string>{});
    EXPECT_EQ(test::run_task(get_watched_directories()).value().text(), "[]");
    EXPECT_EQ(test::run_task(is_file_system_monitoring_active()).value().text(), "true");
    EXPECT_EQ(counts(), std::make_pair(0u, 0u));
}

TEST_F(FsMonitorTest, SecondStartResetsCountersAndOnlyTheNewWatcherReports) {
    start(std::vector<std::string>{watched_.string()});
    sh("touch " + p("one"));
    expect_counts(2, 2);

    start(std::vector<std::string>{watched_.string()});
    EXPECT_EQ(counts(), std::make_pair(0u, 0u));
    // The first start's task ends; one task is left.
    ASSERT_TRUE(test::wait_until([] { return fs_watch::running_event_tasks() == 1; }));
    clear_events();
    sh("touch " + p("two"));
    sh("touch " + p("three"));
    expect_counts(4, 4);
    EXPECT_EQ(violations().size(), 4u);
}

std::size_t occurrences(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

TEST_F(FsMonitorTest, StopKeepsTheStateAndSaysSoEachTime) {
    start(std::vector<std::string>{watched_.string()});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(test::run_task(stop_file_system_monitoring()).value().text(), "null");
    ASSERT_TRUE(test::wait_until([] { return fs_watch::running_event_tasks() == 0; }));
    EXPECT_EQ(test::run_task(stop_file_system_monitoring()).value().text(), "null");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(out, "[FileSystem Monitor] File system monitoring stopped\n"), 2u);
    EXPECT_EQ(occurrences(out, "[FileSystem Monitor] Event processing stopped\n"), 1u);
    EXPECT_EQ(test::run_task(get_watched_directories()).value().text(), json({watched_.string()}).dump());
}

// The program's own entries in the temporary folder (history copies, evidence, language-server workspaces)
// are its own work, not the candidate's; look-alike names still count.
TEST_F(FsMonitorTest, IgnoresThisProgramsOwnTemporaryEntries) {
    const fs::path tmp = tree_ / "tmp";
    fs::create_directories(tmp);
    const fs::path home = tree_ / "home";
    fs::create_directories(home / ".config/google-chrome/Default");
    std::ofstream(home / ".config/google-chrome/Default/History") << "not a database";
    test::ScopedEnv tmpdir("TMPDIR", tmp.string());
    test::ScopedEnv home_env("HOME", home.string());
    start(std::vector<std::string>{tmp.string()});

    const std::string t = tmp.string();
    sh("mkdir " + t + "/evidence && touch " + t + "/evidence/e1.dat");
    sh("mkdir " + t + "/lsp-workspace-go && touch " + t + "/lsp-workspace-go/go.mod");
    sh("mkdir " + t + "/jdtls-workspace-data");
    // A history scan makes, fills and removes its private folder here.
    auto scan = test::run_task(scan_browser_history(std::nullopt, nullptr));
    ASSERT_TRUE(scan.ok());
    sh("rm -r " + t + "/evidence");
    // Look-alikes are the candidate's: each is a creation plus touch's metadata change.
    sh("touch " + t + "/evidence.txt " + t + "/talvoro-history-x");
    expect_counts(4, 4);
    std::set<std::string> names;
    for (const auto& v : violations()) names.insert(v["file_name"].get<std::string>());
    EXPECT_EQ(names, (std::set<std::string>{"evidence.txt", "talvoro-history-x"}));
}

TEST_F(FsMonitorTest, WatcherThatCannotBeCreatedLeavesTheStateAsItWas) {
    start(std::vector<std::string>{watched_.string()});
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    // Use up every descriptor below a low limit, so inotify_init1 has none left.
    rlimit low = old;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    auto r = fs_watch::start_monitoring(std::vector<std::string>{"/nowhere"}, app_.handle);
    for (int fd : held) ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "Failed to create file watcher: inotify_init1: Too many open files (os error 24)");
    EXPECT_EQ(test::run_task(get_watched_directories()).value().text(), json({watched_.string()}).dump());
    sh("touch " + p("still-watched"));
    expect_counts(2, 2);
}

TEST_F(FsMonitorTest, CommandsAreRegisteredWithTheirArguments) {
    const std::string bad = test::call(app_, "start_file_system_monitoring", R"({"customPaths":"x"})").text;
    EXPECT_EQ(bad,
              "invalid args `customPaths` for command `start_file_system_monitoring`: invalid type: string "
              "\"x\", expected a sequence");
    auto started =
        test::call(app_, "start_file_system_monitoring", json({{"customPaths", {watched_.string()}}}).dump());
    EXPECT_TRUE(started.ok);
    EXPECT_EQ(started.text, "null");
    for (const char* name : {"get_file_system_stats", "is_file_system_monitoring_active", "get_watched_directories",
                             "stop_file_system_monitoring"}) {
        auto r = test::call(app_, name, "{}");
        EXPECT_TRUE(r.ok) << name << ": " << r.text;
    }
}

}  // namespace
}  // namespace talvoro
