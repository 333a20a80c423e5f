// The real inotify watcher when the kernel's queue overflows: the overflow is counted and reported, and the
// watcher goes on reporting changes.

#include "services/fs_watch/inotify_watcher.hpp"
#include "support/folders.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include <sys/stat.h>

namespace talvoro {
namespace {

using fs_watch::Change;
namespace fs = std::filesystem;

long max_queued_events() {
    long n = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> n;
    return n;
}

TEST(InotifyWatcherTest, KernelQueueOverflowIsCountedAndWatchingGoesOn) {
    const long limit = max_queued_events();
    if (limit <= 0 || limit > 1'000'000) GTEST_SKIP() << "inotify queue limit " << limit << " is not usable here";

    test::TempTree tree;
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> holding{false};
    std::vector<fs::path> seen;
    std::vector<std::string> errors;

    fs_watch::WatchCallbacks callbacks;
    callbacks.on_change = [&](Change c) {
        std::unique_lock lock(m);
        // The first change holds the notification thread, so the kernel's queue fills behind it.
        if (!holding.exchange(true)) cv.wait(lock, [&] { return released; });
        seen.push_back(c.paths.front());
    };
    callbacks.on_error = [&](const std::string& e) {
        std::lock_guard lock(m);
        errors.push_back(e);
    };
    auto created = fs_watch::InotifyWatcher::create(std::move(callbacks));
    ASSERT_TRUE(created.ok()) << created.message();
    auto watcher = std::move(created).value();
    const fs::path a = tree / "a", b = tree / "b";
    std::ofstream(a).put('x');
    std::ofstream(b).put('x');
    ASSERT_TRUE(watcher->watch(tree.root()).ok());

    ASSERT_EQ(::chmod(a.c_str(), 0600), 0);
    ASSERT_TRUE(test::wait_until([&] { return holding.load(); }));
    // Alternating files, so the kernel cannot merge consecutive records into one.
    for (long i = 0; i < limit + 100; ++i) {
        ASSERT_EQ(::chmod((i % 2 ? a : b).c_str(), i % 4 < 2 ? 0600 : 0640), 0);
    }
    {
        std::lock_guard lock(m);
        released = true;
    }
    cv.notify_all();

    ASSERT_TRUE(test::wait_until([&] { return watcher->overflow_count() == 1; }));
    std::ofstream(tree / "after").put('x');
    ASSERT_TRUE(test::wait_until([&] {
        std::lock_guard lock(m);
        return !seen.empty() && seen.back() == tree / "after";
    }));
    std::lock_guard lock(m);
    EXPECT_EQ(errors, std::vector<std::string>{"inotify queue overflow, changes were lost (1 so far)"});
    // Changes were lost, as the error says.
    EXPECT_LT(seen.size(), static_cast<std::size_t>(limit) + 101);
}

}  // namespace
}  // namespace talvoro
