// The /proc probe: parsing of the kernel's files, a fixture tree, and real processes.
#include "commands/monitor.hpp"
#include "lib/text.hpp"
#include "monitor/named_process.hpp"
#include "services/system_info/proc_probe.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace talvoro;
using namespace talvoro::system_info;

namespace {

std::string stat_line(const std::string& pid, const std::string& name, std::uint64_t utime, std::uint64_t stime,
                      const std::string& rss) {
    return pid + " (" + name + ") S 1 1 1 0 -1 4194304 101 0 0 0 " + std::to_string(utime) + " " +
           std::to_string(stime) + " 0 0 20 0 1 0 139410 3133440 " + rss + " 18446744073709551615 0 0 0\n";
}

const ProcessSample* find_pid(const Snapshot& s, std::uint32_t pid) {
    auto it = std::find_if(s.processes.begin(), s.processes.end(), [&](auto& p) { return p.pid == pid; });
    return it == s.processes.end() ? nullptr : &*it;
}

}  // namespace

TEST(ProcProbeTest, ParsesStatLines) {
    struct {
        const char* why;
        std::string text;
        bool ok;
        std::string name;
        std::uint64_t ticks, rss;
    } cases[] = {
        {"ordinary line", stat_line("42", "cat", 7, 3, "390"), true, "cat", 10, 390},
        {"name with spaces and parentheses: the last ')' ends it", stat_line("7", "a) (b c", 1, 1, "5"), true,
         "a) (b c", 2, 5},
        {"empty name", stat_line("8", "", 0, 0, "0"), true, "", 0, 0},
        {"negative rss reads as 0", stat_line("9", "x", 0, 0, "-3"), true, "x", 0, 0},
        {"cut short before rss", "10 (short) S 1 1 1 0 -1 4194304 101 0 0 0 5 6 0", false, "", 0, 0},
        {"no closing parenthesis", "11 (broken S 1 1", false, "", 0, 0},
        {"empty text", "", false, "", 0, 0},
    };
    for (auto& c : cases) {
        auto f = parse_stat(c.text);
        ASSERT_EQ(f.has_value(), c.ok) << c.why;
        if (!f) continue;
        EXPECT_EQ(f->name, c.name) << c.why;
        EXPECT_EQ(f->cpu_ticks, c.ticks) << c.why;
        EXPECT_EQ(f->rss_pages, c.rss) << c.why;
    }
}

TEST(ProcProbeTest, CpuPercentIsOfOneCpuAndCapped) {
    struct {
        const char* why;
        std::uint64_t process_delta, total_delta;
        std::uint32_t cpus;
        float expected;
    } cases[] = {
        {"5 of 100 ticks per CPU on 2 CPUs", 5, 200, 2, 5.0f},
        {"a process using two CPUs fully", 200, 200, 2, 200.0f},
        {"more than the machine (racy reads) is capped", 500, 100, 1, 100.0f},
        {"no time passed: 0, not a division by zero", 0, 0, 4, 0.0f},
        {"idle process", 0, 800, 8, 0.0f},
    };
    for (auto& c : cases) EXPECT_FLOAT_EQ(cpu_percent(c.process_delta, c.total_delta, c.cpus), c.expected) << c.why;
}

TEST(ProcProbeTest, CountsCpusAndSumsTheCpuLine) {
    auto t = parse_proc_stat(
        "cpu  10 1 5 100 2 0 1 1 7 0\ncpu0 5 0 2 50 1 0 0 0 0 0\ncpu1 5 1 3 50 1 0 1 1 0 0\n"
        "intr 1 2 3\n");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->total_ticks, 120u);  // guest (7) is already inside user
    EXPECT_EQ(t->cpu_count, 2u);
    EXPECT_FALSE(parse_proc_stat("intr 1 2 3\n"));
}

TEST(ProcProbeTest, NamesAreMadeValidUtf8) {
    struct {
        const char* why;
        std::string in, out;
    } cases[] = {
        {"plain ASCII", "obs", "obs"},
        {"valid multi-byte text", "zoom\xF0\x9F\x8E\xA5", "zoom\xF0\x9F\x8E\xA5"},
        {"a stray byte",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"a sequence cut short at the end (15-byte truncation)", "abc\xE2\x82", "abc\xEF\xBF\xBD"},
        {"overlong form: each byte replaced", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate code point", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (auto& c : cases) EXPECT_EQ(text::utf8_lossy(c.in), c.out) << c.why;
}

TEST(ProcProbeTest, ReadsAFixtureTree) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("talvoro-fake-proc-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto write = [&](const fs::path& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    };
    write("stat", "cpu  100 0 50 1000 0 0 0 0 0 0\ncpu0 100 0 50 1000 0 0 0 0 0 0\n");
    write("meminfo", "MemTotal:       16384 kB\nMemFree:         1000 kB\nMemAvailable:    4096 kB\n");
    write("100/stat", stat_line("100", "three-pages", 1, 1, "3"));
    write("200/stat", stat_line("200", "bad\xFFname", 0, 0, "0"));
    write("300/stat", "300 (garbage");
    write("self/stat", stat_line("999", "not-a-pid-dir", 0, 0, "1"));
    fs::create_directories(root / "400");  // ended between listing and reading: no stat file

    auto snap = take_snapshot(root);
    EXPECT_EQ(snap.memory.total, 16384u * 1024);
    EXPECT_EQ(snap.memory.available, 4096u * 1024);
    ASSERT_EQ(snap.processes.size(), 2u);
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const auto* three = find_pid(snap, 100);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->name, "three-pages");
    EXPECT_EQ(three->memory_bytes, 3 * page);
    EXPECT_EQ(three->cpu_usage, 0.0f);
    const auto* bad = find_pid(snap, 200);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->name, "bad\xEF\xBF\xBDname");

    // The listing's unit is kibibytes: three 4096-byte pages are 12.
    if (page == 4096) {
        auto list = process_list(snap);
        for (auto& p : list) {
            if (p["pid"] != 100) continue;
            EXPECT_EQ(p.dump(), R"({"pid":100,"name":"three-pages","cpu_usage":0.0,"memory_kb":12})");
        }
    }
    EXPECT_TRUE(take_snapshot(root / "missing").processes.empty());
    fs::remove_all(root);
}

TEST(ProcProbeTest, SeesRealProcessesUnderTheKernelsName) {
    talvoro::testing::NamedProcess short_name("talvoro-probe");
    talvoro::testing::NamedProcess long_name("chrome-remote-desktop");
    ASSERT_TRUE(short_name.running());
    auto snap = take_snapshot();
    EXPECT_GT(snap.memory.total, 0u);
    EXPECT_LE(snap.memory.available, snap.memory.total);
    const auto* child = find_pid(snap, static_cast<std::uint32_t>(short_name.pid()));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->name, "talvoro-probe");
    EXPECT_GT(child->memory_bytes, 0u);
    // The kernel keeps 15 bytes of a command name.
    const auto* truncated = find_pid(snap, static_cast<std::uint32_t>(long_name.pid()));
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->name, "chrome-remote-d");
    EXPECT_TRUE(find_pid(snap, static_cast<std::uint32_t>(::getpid())));

    const auto pid = short_name.pid();
    short_name.stop();
    EXPECT_FALSE(find_pid(take_snapshot(), static_cast<std::uint32_t>(pid)));
}
