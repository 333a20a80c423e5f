// The desktop's user folders and the default watch list.

#include "services/fs_watch/fs_monitor.hpp"
#include "services/fs_watch/user_dirs.hpp"
#include "support/folders.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace talvoro {
namespace {

using fs_watch::parse_user_dir;
using std::filesystem::path;

TEST(UserDirsTest, ParsesEntriesOfTheConfiguration) {
    struct Case {
        const char* why;
        const char* text;
        std::optional<path> expected;
    };
    const Case cases[] = {
        {"home-relative, quoted", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", path("/home/ada/Downloads")},
        {"absolute", "XDG_DOWNLOAD_DIR=\"/data/dl\"\n", path("/data/dl")},
        {"unquoted, spaces around", "  XDG_DOWNLOAD_DIR = $HOME/dl  \n", path("/home/ada/dl")},
        {"escaped quote and space", "XDG_DOWNLOAD_DIR=\"$HOME/my \\\"dl\\\" dir\"\n", path("/home/ada/my \"dl\" dir")},
        {"trailing slash dropped", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads/\"\n", path("/home/ada/Downloads")},
        {"the later line wins", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", path("/b")},
        {"comment only", "# XDG_DOWNLOAD_DIR=\"/a\"\n", std::nullopt},
        {"other entries only", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
        {"set to the home folder means unused", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},
        {"$HOME alone, unused", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", std::nullopt},
        {"relative value is not a folder", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
        {"$HOMEX is not $HOME", "XDG_DOWNLOAD_DIR=\"$HOMEX/dl\"\n", std::nullopt},
        {"unclosed quote", "XDG_DOWNLOAD_DIR=\"$HOME/dl\n", std::nullopt},
        {"prefix of another key", "XDG_DOWNLOAD_DIRS=\"/a\"\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_user_dir(c.text, "DOWNLOAD", "/home/ada"), c.expected) << c.why;
    }
}

class DefaultPathsTest : public ::testing::Test {
protected:
    void write_config(const std::string& text) {
        std::filesystem::create_directories(tree_ / ".config");
        std::ofstream(tree_ / ".config/user-dirs.dirs") << text;
    }
    std::vector<std::string> defaults() {
        std::vector<std::string> out;
        for (const auto& p : fs_watch::default_watch_paths()) out.push_back(p.string());
        return out;
    }
    test::TempTree tree_;
    test::ScopedEnv home_{"HOME", tree_.root().string()};
    test::ScopedEnv config_home_{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(DefaultPathsTest, DownloadDesktopDocumentsThenTmpThenUsersDownloads) {
    // File order differs from the list's order on purpose.
    write_config(
        "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Down\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
    test::ScopedEnv user("USER", "ada");
    const std::string h = tree_.root().string();
    EXPECT_EQ(defaults(),
              (std::vector<std::string>{h + "/Down", h + "/Desk", h + "/Docs", "/tmp", "/Users/ada/Downloads"}));
}

TEST_F(DefaultPathsTest, NoFallbackForFoldersTheConfigurationDoesNotName) {
    write_config("XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/\"\n");
    test::ScopedEnv user("USER", std::nullopt);
    EXPECT_EQ(defaults(), (std::vector<std::string>{tree_.root().string() + "/Desk", "/tmp"}));
}

TEST_F(DefaultPathsTest, WithoutAConfigurationOnlyTmpAndUsersDownloads) {
    test::ScopedEnv user("USER", "ada");
    EXPECT_EQ(defaults(), (std::vector<std::string>{"/tmp", "/Users/ada/Downloads"}));
}

TEST_F(DefaultPathsTest, UserThatIsNotUtf8IsLeftOut) {
    test::ScopedEnv user("USER", std::string("ad\xff"));
    EXPECT_EQ(defaults(), (std::vector<std::string>{"/tmp"}));
}

TEST_F(DefaultPathsTest, ConfigurationUnderAnAbsoluteXdgConfigHome) {
    test::TempTree other;
    std::ofstream(other / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n";
    test::ScopedEnv config("XDG_CONFIG_HOME", other.root().string());
    test::ScopedEnv user("USER", std::nullopt);
    EXPECT_EQ(defaults(), (std::vector<std::string>{"/srv/dl", "/tmp"}));
}

}  // namespace
}  // namespace talvoro
