// One full prohibited-process scan (the /proc probe with its two refreshes, then the rule matching) against
// `ps -eo pid,comm,%cpu,rss` and against a bare C loop making the same two passes over /proc/*/stat, all over
// the same processes (500 extra sleeping ones started here) and measured side by side in one run. Then how
// long the GLib main loop goes unserved while scans run as commands.
//
//   process_scan_bench [--extra N] [--rounds R]

#include "commands/monitor.hpp"
#include "services/system_info/proc_probe.hpp"
#include "state/app_state.hpp"

#include <kestrel/runtime.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// --- the three contenders ---------------------------------------------------------------------------------------

std::size_t full_scan() {
    auto snapshot = talvoro::system_info::take_snapshot();
    auto result = talvoro::loop_scan(snapshot);
    return snapshot.processes.size() + result.violations.size();
}

// The limit: what any /proc reader must do, with nothing parsed.
std::size_t bare_two_passes() {
    std::size_t bytes = 0;
    char path[300], buf[2048];
    for (int pass = 0; pass < 2; ++pass) {
        DIR* d = opendir("/proc");
        if (!d) return 0;
        while (struct dirent* e = readdir(d)) {
            if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
            snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
            int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) bytes += static_cast<std::size_t>(n);
            close(fd);
        }
        closedir(d);
    }
    return bytes;
}

std::size_t run_ps() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char a0[] = "ps", a1[] = "-eo", a2[] = "pid,comm,%cpu,rss";
    char* argv[] = {a0, a1, a2, nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "ps", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::size_t bytes = 0;
    char buf[65536];
    for (ssize_t n; rc == 0 && (n = read(out[0], buf, sizeof buf)) > 0;) bytes += static_cast<std::size_t>(n);
    close(out[0]);
    if (rc == 0) waitpid(pid, nullptr, 0);
    return bytes;
}

// --- extra processes --------------------------------------------------------------------------------------------

std::vector<pid_t> start_sleepers(int n) {
    std::vector<pid_t> pids;
    char a0[] = "sleep", a1[] = "600";
    char* argv[] = {a0, a1, nullptr};
    for (int i = 0; i < n; ++i) {
        pid_t pid;
        if (posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) == 0) pids.push_back(pid);
    }
    // Wait (bounded) until the last one has exec'd, so every pass sees the same table.
    for (int i = 0; i < 500 && !pids.empty(); ++i) {
        std::ifstream comm("/proc/" + std::to_string(pids.back()) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "sleep") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pids;
}

void stop_sleepers(const std::vector<pid_t>& pids) {
    for (pid_t p : pids) kill(p, SIGKILL);
    for (pid_t p : pids) waitpid(p, nullptr, 0);
}

// --- main-loop latency ------------------------------------------------------------------------------------------

// Runs the GLib main loop for `duration` with a 1 ms timer and answers the longest gap between two of its
// callbacks, while `load` runs (started from inside the loop).
double longest_gap_ms(std::chrono::milliseconds duration, const std::function<void()>& load) {
    struct Probe {
        GMainLoop* loop;
        Clock::time_point last;
        double worst = 0;
        Clock::time_point end;
    } probe{g_main_loop_new(nullptr, FALSE), Clock::now(), 0, Clock::now() + duration};
    g_timeout_add(
        1,
        [](gpointer p) -> gboolean {
            auto* pr = static_cast<Probe*>(p);
            auto now = Clock::now();
            pr->worst = std::max(pr->worst, std::chrono::duration<double, std::milli>(now - pr->last).count());
            pr->last = now;
            if (now >= pr->end) {
                g_main_loop_quit(pr->loop);
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        &probe);
    std::function<void()> start = load;
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer f) -> gboolean {
            (*static_cast<std::function<void()>*>(f))();
            return G_SOURCE_REMOVE;
        },
        &start, nullptr);
    probe.last = Clock::now();
    g_main_loop_run(probe.loop);
    g_main_loop_unref(probe.loop);
    return probe.worst;
}

}  // namespace

int main(int argc, char** argv) {
    int extra = 500, rounds = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--extra") == 0) extra = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    }

    auto sleepers = start_sleepers(extra);
    const auto processes = talvoro::system_info::take_snapshot().processes.size();

    // Warm the caches once, then interleave the three in every round so drift hits them alike.
    full_scan();
    bare_two_passes();
    run_ps();
    std::vector<double> scan_ms, bare_ms, ps_ms;
    for (int r = 0; r < rounds; ++r) {
        auto t = Clock::now();
        full_scan();
        scan_ms.push_back(ms_since(t));
        t = Clock::now();
        bare_two_passes();
        bare_ms.push_back(ms_since(t));
        t = Clock::now();
        run_ps();
        ps_ms.push_back(ms_since(t));
    }
    const double scan = median(scan_ms), bare = median(bare_ms), ps = median(ps_ms);

    std::printf("process scan benchmark: %zu processes (%zu extra sleeping), %d rounds, medians\n", processes,
                sleepers.size(), rounds);
    std::printf("  full scan (probe, two refreshes, rule matching) %8.2f ms\n", scan);
    std::printf("  bare C loop, two passes over /proc/*/stat       %8.2f ms\n", bare);
    std::printf("  ps -eo pid,comm,%%cpu,rss                       %8.2f ms\n", ps);
    const bool vs_bare = scan <= 1.5 * bare, vs_ps = scan <= 0.5 * ps;
    std::printf("  scan / bare loop = %.2f  (goal <= 1.5)  %s\n", scan / bare, vs_bare ? "ok" : "MISSED");
    std::printf("  scan / ps        = %.2f  (goal <= 0.5)  %s\n", scan / ps, vs_ps ? "ok" : "MISSED");

    // The GLib main loop while scans run as commands on the runtime, one after another as the loop and the page
    // issue them, beside the same loop left alone and the same loop made to scan on its own thread (what a
    // stall looks like). The machine's own noise shows in the "left alone" figure; medians of three windows.
    auto state = std::make_shared<talvoro::AppState>();
    const int scans = 10;
    const auto window = std::chrono::milliseconds(static_cast<int>(scan * scans * 1.5) + 100);
    std::vector<double> alone, commands, inline_scan;
    std::atomic<int> done{0};
    // The command's progress lines would flood the report; they go to /dev/null meanwhile.
    std::fflush(stdout);
    int saved = dup(1), null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null_fd, 1);
    for (int rep = 0; rep < 3; ++rep) {
        alone.push_back(longest_gap_ms(window, [] {}));
        commands.push_back(longest_gap_ms(window, [&] {
            kestrel::Runtime::get().spawn(
                [](std::shared_ptr<talvoro::AppState> s, std::atomic<int>& d, int n) -> kestrel::Task<void> {
                    for (int i = 0; i < n; ++i) {
                        (void)co_await talvoro::scan_prohibited_processes(s);
                        d.fetch_add(1);
                    }
                }(state, done, scans));
        }));
        inline_scan.push_back(
            longest_gap_ms(std::chrono::milliseconds(static_cast<int>(scan * 2) + 50), [] { full_scan(); }));
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null_fd);
    const double alone_gap = median(alone), command_gap = median(commands), inline_gap = median(inline_scan);
    std::printf("main loop, longest gap between 1 ms timer callbacks (median of 3 windows of %lld ms):\n",
                static_cast<long long>(window.count()));
    std::printf("  left alone                                      %8.2f ms\n", alone_gap);
    std::printf("  scans back to back as commands (%3d done)       %8.2f ms\n", done.load(), command_gap);
    std::printf("  one scan run on the main loop itself            %8.2f ms\n", inline_gap);
    const bool no_stall = command_gap < scan;
    std::printf("  commands' gap / a scan's own time = %.2f  (a stall is >= 1)  %s\n", command_gap / scan,
                no_stall ? "ok" : "MISSED");

    stop_sleepers(sleepers);
    kestrel::Runtime::get().shutdown();
    return vs_bare && vs_ps && no_stall ? 0 : 1;
}
