/*
 * Tests log filtering at two levels, and the printing of progress lines. parse_log_filter is
 * called directly, as it only turns text into a filter and a warning. Installing logging affects a
 * whole process, so run_logging forks a child for each setup, captures its output through pipes
 * and hands it back for has to search. The progress tests also fork, through child_threads_output,
 * and split the captured text with lines_of to see whether lines from several threads stayed whole
 * and in order.
 */
#include "log_filter.hpp"

#include <kestrel/log.hpp>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kestrel::detail::parse_log_filter;
using spdlog::level::level_enum;

// One filter text and what parsing it must give. A bad directive discards the whole filter, not
// just itself: "info,a b=debug" yields off and no loggers, although "info" alone is valid. Text
// that is not UTF-8 falls back to info instead.
struct FilterCase {
    const char* value;  // null: unset
    level_enum default_level;
    std::map<std::string, level_enum> loggers;
    bool warns;
    const char* why;
};

TEST(LogFilterTest, ParsesLevelsAndDirectives) {
    using namespace spdlog::level;
    const FilterCase cases[] = {
        {nullptr, info, {}, false, "unset: info"},
        {"", info, {}, false, "empty: info"},
        {"debug", debug, {}, false, "a bare level"},
        {"WARN", warn, {}, false, "level names ignore case"},
        {"warning", warn, {}, false, "the long warn name"},
        {"error,ipc=trace", err, {{"ipc", trace}}, false, "a default and a logger"},
        {" info , ipc = debug ,", info, {{"ipc", debug}}, false, "blanks and an empty directive"},
        {"ipc=off,kestrel=critical", info, {{"ipc", off}, {"kestrel", critical}}, false, "loggers only: info stays"},
        {"trace,info", info, {}, false, "the last default wins"},
        {"verbose", off, {}, true, "an unknown level"},
        {"ipc=loud", off, {}, true, "an unknown level for a logger"},
        {"=debug", off, {}, true, "a directive without a logger name"},
        {"info,a b=debug", off, {}, true, "a logger name with a blank"},
        {"info\xff", info, {}, true, "not valid UTF-8: info"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_log_filter(c.value, "SPDLOG_LEVEL");
        EXPECT_EQ(parsed.filter.default_level, c.default_level) << c.why;
        // Copied into a std::map so that the comparison does not depend on the order or the
        // container type the parser uses.
        std::map<std::string, level_enum> loggers(parsed.filter.loggers.begin(), parsed.filter.loggers.end());
        EXPECT_EQ(loggers, c.loggers) << c.why;
        EXPECT_EQ(!parsed.warning.empty(), c.warns) << c.why << ": " << parsed.warning;
    }
}

TEST(LogFilterTest, WarningNamesTheVariableAndTheDirective) {
    // The variable name is passed in only for the message, so a made-up name shows that it is
    // really used.
    EXPECT_EQ(parse_log_filter("info,ipc=loud", "MY_FILTER").warning,
              "warning: invalid directive `ipc=loud` in MY_FILTER: unknown level `loud`; no log records are shown");
    EXPECT_EQ(parse_log_filter("\xc3", "MY_FILTER").warning,
              "warning: MY_FILTER is not valid UTF-8; using the level info");
}

// What a fresh process prints when it installs logging with `env` and logs one record per level.
struct Output {
    std::string out;
    std::string err;
    // True only if the child exited normally with status 0, which it does when the first
    // init_logging succeeded and the second did not. A crash or a failed first call leaves it
    // false.
    bool second_init_refused = false;
};

// Reads until end of file or an error. End of file comes only when every write end of the pipe is
// closed, so callers close their own copy first.
std::string read_all(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// Forks so that each call starts from a process where logging is not yet installed; the parent
// never installs it. The child points its standard streams at two pipes, sets the environment,
// logs, and reports the init results through its exit status.
Output run_logging(const std::map<std::string, const char*>& env) {
    int out_pipe[2], err_pipe[2];
    EXPECT_EQ(::pipe(out_pipe), 0);
    EXPECT_EQ(::pipe(err_pipe), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        for (const auto& [k, v] : env) {
            // A null value removes the variable, so one inherited from the shell running the tests
            // cannot change the result. An empty string stays set, which is a case of its own for
            // NO_COLOR.
            if (v) {
                ::setenv(k.c_str(), v, 1);
            } else {
                ::unsetenv(k.c_str());
            }
        }
        bool first = kestrel::init_logging("KESTREL_TEST_FILTER");
        bool second = kestrel::init_logging("KESTREL_TEST_FILTER");
        spdlog::debug("debug record");
        spdlog::info("info record");
        kestrel::logger("ipc")->debug("ipc debug record");
        kestrel::logger("ipc")->warn("ipc warn record");
        kestrel::progress_out("[Test] progress line");
        // _exit does not flush stdio buffers, so anything still held in stdout would be lost
        // without this.
        std::fflush(stdout);
        ::_exit(first && !second ? 0 : 3);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    Output o;
    o.out = read_all(out_pipe[0]);
    o.err = read_all(err_pipe[0]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.second_init_refused = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return o;
}

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Both variables are unset, so this pins the defaults. Standard error must stay empty, which also
// shows that the refused second init prints nothing there.
TEST(LoggingTest, DefaultIsInfoInColourAndASecondInitIsRefused) {
    auto o = run_logging({{"KESTREL_TEST_FILTER", nullptr}, {"NO_COLOR", nullptr}});
    EXPECT_TRUE(o.second_init_refused);
    EXPECT_TRUE(has(o.out, "info record")) << o.out;
    EXPECT_FALSE(has(o.out, "debug record")) << o.out;
    EXPECT_TRUE(has(o.out, "\x1b[")) << "coloured even into a pipe";
    EXPECT_TRUE(has(o.out, "[Test] progress line\n"));
    EXPECT_EQ(o.err, "");
}

// Three states matter: unset and empty both keep colour, and only a value with text in it turns
// colour off. The escape character followed by a bracket starts a terminal colour sequence.
TEST(LoggingTest, NoColorSetAndNotEmptyTurnsColourOff) {
    EXPECT_FALSE(has(run_logging({{"NO_COLOR", "1"}, {"KESTREL_TEST_FILTER", nullptr}}).out, "\x1b["));
    EXPECT_TRUE(has(run_logging({{"NO_COLOR", ""}, {"KESTREL_TEST_FILTER", nullptr}}).out, "\x1b["));
}

// The bare level applies to loggers without a directive of their own. With "warn,ipc=debug" the
// default logger drops its info record while ipc still shows its debug one.
TEST(LoggingTest, DirectivesFilterPerLogger) {
    auto o = run_logging({{"KESTREL_TEST_FILTER", "warn,ipc=debug"}, {"NO_COLOR", "1"}});
    EXPECT_FALSE(has(o.out, "info record")) << o.out;
    EXPECT_TRUE(has(o.out, "ipc debug record")) << o.out;
    EXPECT_TRUE(has(o.out, "ipc warn record")) << o.out;
}

TEST(LoggingTest, BadDirectiveWarnsAndShowsNothingButProgressLines) {
    auto o = run_logging({{"KESTREL_TEST_FILTER", "info,ipc=loud"}, {"NO_COLOR", "1"}});
    EXPECT_TRUE(has(o.err, "invalid directive `ipc=loud`")) << o.err;
    // Compares the whole output, so any log record at all fails the test. Progress lines do not
    // pass through the filter and still appear.
    EXPECT_EQ(o.out, "[Test] progress line\n");
}

// The text starts with "debug" but is not valid UTF-8, so none of it is used: the debug record
// must stay hidden and the info record must show.
TEST(LoggingTest, InvalidTextWarnsAndUsesInfo) {
    auto o = run_logging({{"KESTREL_TEST_FILTER", "debug\xff"}, {"NO_COLOR", "1"}});
    EXPECT_TRUE(has(o.err, "not valid UTF-8")) << o.err;
    EXPECT_TRUE(has(o.out, "info record"));
    EXPECT_FALSE(has(o.out, "debug record"));
}

// Runs `body(t)` on `threads` threads of a forked child whose standard output (and, with `both`, its standard
// error) goes into one pipe; answers what came out of it.
std::string child_threads_output(int threads, bool both, const std::function<void(int)>& body) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        if (both) ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[0]);
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) running.emplace_back([t, &body] { body(t); });
        // All threads are joined before _exit, which would otherwise end them in the middle of
        // their lines. As nothing flushes stdio here, progress lines must have left the process on
        // their own by then.
        for (auto& th : running) th.join();
        ::_exit(0);
    }
    ::close(fds[1]);
    // Read before waiting for the child. The output can be far larger than a pipe holds, so a
    // parent that waited first would leave the child blocked on a write and both would hang.
    std::string all = read_all(fds[0]);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return all;
}

// The lines of `all`; `whole` is false when the text does not end with a line break.
std::vector<std::string> lines_of(const std::string& all, bool& whole) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    whole = true;
    while (start < all.size()) {
        auto nl = all.find('\n', start);
        // A tail without a line break is dropped and only reported through `whole`: "a\nb" gives
        // the one line "a" and false. Empty text gives no lines and true, so callers must check
        // the count as well.
        if (nl == std::string::npos) {
            whole = false;
            break;
        }
        lines.push_back(all.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

TEST(ProgressTest, LinesFromManyThreadsStayWhole) {
    const std::string all = child_threads_output(8, false, [](int t) {
        // Each thread repeats one line of its own, with its number and its own letter from a to h.
        // Eight distinct lines, each seen 200 times, then prove that none was cut, mixed, lost or
        // doubled.
        std::string line = "[Thread " + std::to_string(t) + "] " + std::string(3000, static_cast<char>('a' + t));
        for (int i = 0; i < 200; ++i) kestrel::progress_out(line);
    });
    bool whole = false;
    std::map<std::string, int> counts;
    for (auto& line : lines_of(all, whole)) counts[line]++;
    ASSERT_TRUE(whole);
    ASSERT_EQ(counts.size(), 8u) << "a line was split or mixed with another";
    for (const auto& [line, n] : counts) EXPECT_EQ(n, 200) << line.substr(0, 12);
}

// Both streams into one pipe: each thread's lines come out in the order it gave them, whichever stream each went
// to and whichever thread wrote them out.
TEST(ProgressTest, EachThreadsLinesKeepTheirOrderAcrossBothStreams) {
    constexpr int kThreads = 4, kLines = 500;
    const std::string all = child_threads_output(kThreads, true, [](int t) {
        for (int i = 0; i < kLines; ++i) {
            const std::string tag = "[T" + std::to_string(t) + "] " + std::to_string(i);
            kestrel::progress_out(tag + " out");
            kestrel::progress_err(tag + " err");
        }
    });
    bool whole = false;
    std::map<int, std::vector<std::string>> by_thread;
    // For "[T3] 17 out" the number is read from "3] 17 out", where stoi stops at the bracket and
    // gives 3. What follows the first blank, "17 out", is stored under that thread.
    for (auto& line : lines_of(all, whole))
        by_thread[std::stoi(line.substr(2))].push_back(line.substr(line.find(' ') + 1));
    ASSERT_TRUE(whole);
    ASSERT_EQ(by_thread.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [t, lines] : by_thread) {
        ASSERT_EQ(lines.size(), 2u * kLines) << "thread " << t;
        // Each i produced two lines, so out is expected at 2 * i and err right after it: for i =
        // 17 these are places 34 and 35. Lines of different threads may interleave freely.
        for (int i = 0; i < kLines; ++i) {
            EXPECT_EQ(lines[2 * i], std::to_string(i) + " out") << "thread " << t;
            EXPECT_EQ(lines[2 * i + 1], std::to_string(i) + " err") << "thread " << t;
        }
    }
}

}  // namespace
