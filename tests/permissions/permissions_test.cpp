// Permission commands: fixed grants, the capture-quality test's outcomes, and the settings opener.

#include "support/run_body.hpp"
#include "support/screen_fixture.hpp"
#include "commands/permissions.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

// Drives the permission commands in two ways: by name through one fake app, comparing both the
// answer and the captured stdout, and by handing the quality check a scripted screen source, so
// that listing and capture failures can be produced at will. The opener tests put a shell script
// named xdg-open first on PATH and learn from the file it writes what it was given, its pid and
// its signal mask. Several tests change process-wide state (PATH, DISPLAY, the action for
// SIGPIPE), so they must not run on parallel threads of one process.
extern char** environ;

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::ScriptedScreens;

// Expected from the single check command and again inside the output of request_permissions, where
// the camera line comes before the screen line.
constexpr const char* kCameraLine = "[PERMISSIONS] Non-macOS: Camera permission handled by browser\n";
constexpr const char* kScreenLine = "[PERMISSIONS] Non-macOS: Screen recording permission not restricted\n";

// Keeps the answer together with the stdout of the same call, because the log lines are checked as
// strictly as the answers.
struct Called {
    testing::CallResult result;
    std::string out;
};

// The fake app is made on the first call and kept for the whole process, before the capture
// starts, so nothing printed while making it ends up in `out`. An unregistered command fails the
// test here but still returns an empty result, so callers can read the fields without a check of
// their own.
Called call(const std::string& name, const std::string& payload = "{}") {
    static auto app = testing::make_fake_app();
    ::testing::internal::CaptureStdout();
    auto r = testing::call_command(app.second, name, payload);
    // Ends the capture before the result is checked: GoogleTest allows one stdout capture at a
    // time, so leaving it open would break the next call.
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r.has_value()) << name << " is not registered";
    return Called{r.value_or(testing::CallResult{}), out};
}

TEST(PermissionCommands, AnswerFixedGrantsInDeclaredOrder) {
    struct Case {
        const char* command;
        const char* answer;
        std::string out;
    };
    // Answers are compared as text, not as parsed JSON, so the order of the keys counts as well as
    // their values.
    const std::string camera = R"({"permission_type":"camera","is_granted":true,"requires_system_prompt":false})";
    const std::string screen =
        R"({"permission_type":"screen_recording","is_granted":true,"requires_system_prompt":false})";
    const Case cases[] = {
        {"request_camera_access", camera.c_str(), ""},
        {"request_screen_recording_permission", screen.c_str(), ""},
        {"check_camera_permission", camera.c_str(), kCameraLine},
        {"check_screen_recording_permission_status", screen.c_str(), kScreenLine},
        {"request_permissions", R"({"camera":true,"screen_recording":true,"microphone":true,"all_granted":true})",
         std::string("[PERMISSIONS] Requesting all required permissions\n") + kCameraLine + kScreenLine +
             "[PERMISSIONS] Permission summary: camera=true, screen=true, mic=true, all=true\n"},
    };
    for (const auto& c : cases) {
        // The extra key shows that these commands accept arguments they do not use.
        Called got = call(c.command, R"({"unrelated":5})");
        EXPECT_TRUE(got.result.ok) << c.command << ": " << got.result.text;
        EXPECT_EQ(got.result.text, c.answer) << c.command;
        EXPECT_EQ(got.out, c.out) << c.command;
    }
}

TEST(BlankTest, CountsZeroBytesIncludingAlphaStrictlyAboveNinetyFivePercent) {
    struct Case {
        std::size_t length, zeros;
        bool blank;
        const char* why;
    };
    const Case cases[] = {
        {0, 0, false, "an empty buffer counts as real"},
        {100, 95, false, "exactly 0.95 is not blank"},
        {100, 96, true, "0.96 is blank"},
        {400, 400, true, "transparent black"},
        {4, 0, false, "no zeros"},
    };
    for (const auto& c : cases) {
        // The filler 7 stands for any nonzero byte, so c.zeros alone sets the share: 95 of 100
        // gives 0.95 and stays real, 96 of 100 gives 0.96 and is blank. With length 0 there is no
        // share to compute, and the answer must still be false.
        std::vector<std::uint8_t> bytes(c.length, 7);
        std::fill_n(bytes.begin(), c.zeros, 0);
        EXPECT_EQ(permissions::is_blank_capture(bytes), c.blank) << c.why;
    }
    // Opaque black: alpha 255 in every pixel, so three zero bytes in four.
    EXPECT_FALSE(permissions::is_blank_capture(testing::solid(10, 10, {0, 0, 0}).pixels));
}

TEST(ValidateScreenCaptureQuality, ReportsEveryOutcomeAsARecord) {
    using capture::Monitor;
    using capture::RgbaImage;
    const std::vector<Monitor> three{testing::monitor("A", 8, 8), testing::monitor("B", 8, 8),
                                     testing::monitor("C", 8, 8)};
    const std::string opening = "[PERMISSIONS] Validating screen capture quality\n";
    // One scripted run: what listing the monitors gives, what grabbing one gives, and the exact
    // answer and log expected from the two.
    struct Case {
        const char* why;
        kestrel::Result<std::vector<Monitor>> list;
        ScriptedScreens::Grab grab;
        const char* answer;
        std::string out;
    };
    auto real = [](const Monitor& m) -> kestrel::Result<RgbaImage> { return testing::solid(m.width, m.height, {}); };
    // The monitor count is 0 when listing fails or finds nothing, and 3 as soon as the list is
    // known, even if the capture then fails. A grab that throws and a grab that returns an error
    // have different messages, and the returned error adds a second log line while the thrown one
    // does not.
    const Case cases[] = {
        {"listing fails", kestrel::make_error("no X"), real,
         R"({"can_capture":false,"is_blank":false,"monitor_count":0,"message":"Failed to enumerate monitors: no X"})",
         opening},
        {"no monitor", std::vector<Monitor>{}, real,
         R"({"can_capture":false,"is_blank":false,"monitor_count":0,"message":"No monitors found"})", opening},
        {"the job ends abnormally", three,
         [](const Monitor&) -> kestrel::Result<RgbaImage> { throw std::runtime_error("grabber crashed"); },
         R"({"can_capture":false,"is_blank":false,"monitor_count":3,"message":"Capture task error: grabber crashed"})",
         opening},
        {"capture fails", three,
         [](const Monitor&) -> kestrel::Result<RgbaImage> { return kestrel::make_error("BadMatch"); },
         R"({"can_capture":false,"is_blank":false,"monitor_count":3,"message":"Screen capture failed: BadMatch"})",
         opening + "[PERMISSIONS] Capture quality check: capture failed - BadMatch\n"},
        {"blank capture", three,
         [](const Monitor& m) -> kestrel::Result<RgbaImage> { return RgbaImage::filled(m.width, m.height); },
         "{\"can_capture\":true,\"is_blank\":true,\"monitor_count\":3,\"message\":\"Screen capture returns blank "
         "frames. Please grant full Screen Recording permission in System Preferences \u2192 Privacy & Security "
         "\u2192 Screen Recording, then restart the app.\"}",
         opening + "[PERMISSIONS] Capture quality check: BLANK image detected - full screen recording permission "
                   "required\n"},
        {"real capture of opaque black", three, real,
         R"({"can_capture":true,"is_blank":false,"monitor_count":3,"message":"Screen capture working correctly"})",
         opening + "[PERMISSIONS] Capture quality check: real image captured successfully\n"},
    };
    for (const auto& c : cases) {
        // A new source for each case, so `captured` holds the grabs of this run alone.
        ScriptedScreens screens(c.list, c.grab);
        ::testing::internal::CaptureStdout();
        Answer a = testing::run_body(permissions::validate_screen_capture_quality(screens));
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Failures too are reported inside the record, so the command itself succeeds in every
        // case.
        EXPECT_TRUE(a.ok) << c.why;
        EXPECT_EQ(a.text, c.answer) << c.why;
        EXPECT_EQ(out, c.out) << c.why;
        // ok() has to come first, since a failed listing has no vector to look into. The case
        // whose grab throws is checked as well, so the monitor's name must be recorded before the
        // grab runs.
        if (c.list.ok() && !c.list->empty()) {
            EXPECT_EQ(screens.captured, std::vector<std::string>{"A"}) << c.why << ": only the first monitor";
        }
    }
}

TEST(ValidateScreenCaptureQuality, WithoutAnXServerReportsTheListingFailure) {
    const char* saved = std::getenv("DISPLAY");
    // Copied before unsetenv, because the pointer from getenv may no longer be valid once the
    // environment changes.
    std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    Called got = call("validate_screen_capture_quality");
    // Restored before the assertions, so a failing ASSERT cannot leave later tests without a
    // display. A variable that was not set stays unset.
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
    ASSERT_TRUE(got.result.ok);
    EXPECT_EQ(got.result.text,
              R"({"can_capture":false,"is_blank":false,"monitor_count":0,"message":"Failed to enumerate monitors: )"
              R"(Cannot open X display (unset): the display name could not be parsed"})");
}

// A private folder with a stand-in "xdg-open" that records its arguments and its pid.
class SettingsOpener : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and the test name keep test processes that run at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() / ("opener-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Pids are reused, so a folder left by an earlier run that was cut short may have this
        // name.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "empty");
        const fs::path stub = dir_ / "bin" / "xdg-open";
        // The script writes record.tmp and then renames it within the same folder, which is
        // atomic, so a reader sees either no record or a whole one. The stream is a temporary,
        // closed at the end of this statement, before anything can run the file.
        std::ofstream(stub) << "#!/bin/sh\n"
                               "ign=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
                               "printf '%s\\n' \"$#\" \"$1\" \"$$\" \"$ign\" > \""
                            << (dir_ / "record.tmp").string()
                            << "\"\n"
                               "mv \""
                            << (dir_ / "record.tmp").string() << "\" \"" << (dir_ / "record").string() << "\"\n";
        // Without the execute bit the PATH search could not start the script.
        fs::permissions(stub, fs::perms::owner_all);
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    // GoogleTest runs this after a failed ASSERT as well, so the changed PATH does not reach the
    // next test.
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        fs::remove_all(dir_);
    }
    // Puts `first` ahead of the saved PATH instead of replacing it: the stub wins over an
    // installed xdg-open, yet still finds sed and mv. Building on the saved value keeps repeated
    // calls from piling up folders.
    void use_path(const fs::path& first) { setenv("PATH", (first.string() + ":" + saved_path_).c_str(), 1); }

    // The stub's record: argument count, first argument, pid, its ignored-signal mask (hex).
    std::optional<std::vector<std::string>> wait_record() {
        for (int i = 0; i < 2000; ++i) {  // up to 20 s: the CI runs many tests at once
            std::ifstream in(dir_ / "record");
            if (in) {
                std::vector<std::string> lines;
                for (std::string l; std::getline(in, l);) lines.push_back(l);
                if (lines.size() == 4) return lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    // True once the process is gone from the process table: exited and reaped, not left a zombie.
    static bool wait_reaped(pid_t pid) {
        for (int i = 0; i < 2000; ++i) {  // up to 20 s: the CI runs many tests at once
            // A zombie keeps its /proc entry until its parent waits for it, so a missing entry
            // proves more than an exit.
            if (!fs::exists("/proc/" + std::to_string(pid))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path dir_;
    std::string saved_path_;
};

TEST_F(SettingsOpener, PassesTheKnownPagesAsTheOneArgumentAndReapsTheChild) {
    use_path(dir_ / "bin");
    // The application ignores SIGPIPE; the opener must not inherit that.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    for (const std::string page : {"screen_recording", "camera"}) {
        // Without this the second round could read the first round's record and compare the wrong
        // page.
        fs::remove(dir_ / "record");
        Called got = call("open_system_preferences", R"({"settingsUrl":")" + page + R"("})");
        EXPECT_TRUE(got.result.ok) << got.result.text;
        EXPECT_EQ(got.result.text, "null");
        EXPECT_EQ(got.out, "[PERMISSIONS] Opening Linux settings for: " + page + "\n");
        auto record = wait_record();
        ASSERT_TRUE(record) << "the stand-in opener never ran";
        EXPECT_EQ((*record)[0], "1") << "exactly one argument";
        EXPECT_EQ((*record)[1], page);
        EXPECT_TRUE(wait_reaped(std::stoi((*record)[2]))) << "the opener was left as a zombie";
        // In the mask, signal n is bit n - 1: SIGPIPE is 13 on Linux, so the bit is 1 << 12, or
        // 1000 in hex.
        constexpr unsigned long sigpipe_bit = 1ul << (SIGPIPE - 1);
        EXPECT_EQ(std::stoul((*record)[3], nullptr, 16) & sigpipe_bit, 0u) << "SIGPIPE ignored in the opener";
    }
    std::signal(SIGPIPE, previous);
}

TEST_F(SettingsOpener, RefusesOtherPagesWithoutStartingAnything) {
    // With no opener on the path, a start attempt would answer the not-found text instead.
    setenv("PATH", (dir_ / "empty").c_str(), 1);
    // "Camera" shows that the match is case-sensitive, and "camera; rm -rf ~" that a known page at
    // the start is not enough.
    for (const std::string page : {"https://example.com", "camera; rm -rf ~", "--help", "", "Camera"}) {
        // Built with dump() rather than by joining strings, so any page text is escaped into valid
        // JSON.
        Called got = call("open_system_preferences", nlohmann::json{{"settingsUrl", page}}.dump());
        EXPECT_FALSE(got.result.ok) << page;
        EXPECT_EQ(got.result.text, "Failed to open settings: unsupported settings page") << page;
    }
}

TEST_F(SettingsOpener, MissingOpenerIsTheSystemsError) {
    // The folder exists but holds no xdg-open, so the search ends in ENOENT, whose system text
    // must follow the prefix.
    setenv("PATH", (dir_ / "empty").c_str(), 1);
    Called got = call("open_system_preferences", R"({"settingsUrl":"camera"})");
    EXPECT_FALSE(got.result.ok);
    EXPECT_EQ(got.result.text, "Failed to open settings: No such file or directory");
}

TEST_F(SettingsOpener, LeavesOtherChildrenToTheirOwners) {
    // A child of ours, like a language server, must keep its exit status for us.
    pid_t mine = 0;
    // posix_spawnp takes an argument list of non-const pointers that ends in a null pointer.
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(posix_spawnp(&mine, "sleep", nullptr, nullptr, argv, environ), 0);
    use_path(dir_ / "bin");
    Called got = call("open_system_preferences", R"({"settingsUrl":"camera"})");
    ASSERT_TRUE(got.result.ok);
    auto record = wait_record();
    ASSERT_TRUE(record);
    // Waits until the opener has been reaped while our own child still runs, so the cleanup has
    // had its chance to touch the wrong process.
    ASSERT_TRUE(wait_reaped(std::stoi((*record)[2])));
    ::kill(mine, SIGKILL);
    int status = 0;
    // Had other code collected this child, waitpid would return -1 with ECHILD instead of its pid.
    EXPECT_EQ(::waitpid(mine, &status, 0), mine);
    EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(OpenSystemPreferences, NeedsAStringArgument) {
    Called missing = call("open_system_preferences", "{}");
    EXPECT_EQ(missing.result.text,
              "invalid args `settingsUrl` for command `open_system_preferences`: command open_system_preferences "
              "missing required key settingsUrl");
    // The empty output shows that the call is refused before the command logs anything.
    EXPECT_EQ(missing.out, "");
}

}  // namespace
}  // namespace talvoro
