// The file-system monitor before its first start (its own process, so no earlier test has started it).

#include "commands/filesystem.hpp"
#include "support/folders.hpp"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

TEST(FsMonitorBeforeStartTest, AnswersDefaultsAndZerosAndStopSaysNothing) {
    test::TempTree home;
    test::ScopedEnv home_env("HOME", home.root().string());
    test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv user("USER", "ada");

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(test::run_task(stop_file_system_monitoring()).value().text(), "null");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(test::run_task(get_file_system_stats()).value().text(),
              R"({"monitoring_active":false,"watched_paths":["/tmp","/Users/ada/Downloads"],"total_events":0,)"
              R"("violations_count":0,"last_event_time":0})");
    EXPECT_EQ(test::run_task(is_file_system_monitoring_active()).value().text(), "false");
    EXPECT_EQ(test::run_task(get_watched_directories()).value().text(), R"(["/tmp","/Users/ada/Downloads"])");
}

}  // namespace
}  // namespace talvoro
