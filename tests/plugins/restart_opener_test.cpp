// The relaunch and the opener's refusals, without a desktop.

#include "plugins/plugin_call.hpp"
#include "plugins/signing_tools.hpp"

#include <kestrel/plugins/opener.hpp>
#include <kestrel/plugins/process.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

namespace talvoro {
namespace {

using namespace talvoro::testing;
using nlohmann::json;
using namespace std::chrono_literals;

// Exercises the process and opener plugins through a fake app, so no window or browser is needed.
// A restart has two steps: the command answers and asks the app to exit with code 0, and the
// plugin's on_exit hook then starts the program. The restart tests use touch as that program,
// whose marker file shows whether and when it was started.
TEST(ProcessImage, IsThisProgramAndItsArguments) {
    auto image = kestrel::ProcessImage::current();
    ASSERT_TRUE(image) << image.message();
    EXPECT_EQ(image->path, std::filesystem::read_symlink("/proc/self/exe"));
    ASSERT_FALSE(image->args.empty());
    EXPECT_NE(image->args[0].find("plugins_restart_opener_test"), std::string::npos) << image->args[0];
}

TEST(Restart, AnswersEndsTheLoopAndStartsTheProgramAgainOnlyAfterShutdown) {
    TempDir dir;
    auto marker = dir / "started";
    // The "program" leaves a file named by its argument: it ran, with the arguments given, and no shell between.
    kestrel::ProcessImage image{"/usr/bin/touch", {"touch", marker.string()}};
    auto plugin = kestrel::process_plugin(image);
    auto [fake, app] = make_fake_app();
    auto r = call_plugin(plugin, fake, "restart");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
    EXPECT_EQ(fake->exit_requests(), std::vector<int>{0});
    // Gives a start that comes too early time to leave its marker before the check.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "started before the shutdown";
    ASSERT_TRUE(plugin.on_exit);
    plugin.on_exit();
    // The program runs as a separate process, so the marker may appear late: up to 100 polls of 20
    // ms, about 2 s.
    for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(Restart, WithoutARestartRequestTheExitStepStartsNothing) {
    TempDir dir;
    auto marker = dir / "started";
    auto plugin = kestrel::process_plugin(kestrel::ProcessImage{"/usr/bin/touch", {"touch", marker.string()}});
    plugin.on_exit();
    // An absence cannot be polled for, so this waits a fixed time before looking.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Restart, AProgramFileThatCannotRunIsRefusedAndTheAppKeepsRunning) {
    TempDir dir;
    write_file(dir / "not-a-program", "text");
    // One file exists without being executable and the other does not exist; both must give the
    // same refusal.
    for (auto path : {dir / "not-a-program", dir / "missing"}) {
        auto plugin = kestrel::process_plugin(kestrel::ProcessImage{path, {"x"}});
        auto [fake, app] = make_fake_app();
        auto r = call_plugin(plugin, fake, "restart");
        EXPECT_FALSE(r.ok) << path;
        // rfind with position 0 tests for a prefix, so further detail may follow the text.
        EXPECT_EQ(r.text.rfind("cannot restart: " + path.string() + " is not executable", 0), 0u) << r.text;
        EXPECT_TRUE(fake->exit_requests().empty());
    }
}

TEST(Opener, OnlyHttpsAndMailAddressesAreOpened) {
    auto plugin = kestrel::opener_plugin(kestrel::OpenerConfig{{"https://*", "mailto:*"}});
    auto [fake, app] = make_fake_app();
    for (const char* url : {"file:///etc/passwd", "javascript:alert('https://x')", "http://docs.example",
                            "tel:+15550100", "data:text/html,<b>x</b>", "ftp://files.example", "https://a b.example",
                            "https://docs.example/\nx", "", "help"}) {
        auto r = call_plugin(plugin, fake, "open_url", json{{"url", url}});
        EXPECT_FALSE(r.ok) << url;
        EXPECT_EQ(r.text, std::string("Not allowed to open url ") + url);
    }
    auto missing = call_plugin(plugin, fake, "open_url", json{{"path", "/tmp"}});
    EXPECT_EQ(missing.text, "plugin:opener|open_url expects `url` to be a string");
    // A command the plugin does not handle is reported as not found, unlike a refused address.
    EXPECT_EQ(call_plugin(plugin, fake, "open_path", json{{"path", "/tmp"}}).text, "<not found>");
}

}  // namespace
}  // namespace talvoro
