// The capture loop as the program runs it (start command, loop, blocking-pool job, state members), 12 s at a time,
// at quality 50 on one 1920x1080 screen and on two side by side (3840x1080: the one screen listed twice, so both
// grabs are real X11 grabs). Prints the frames a second achieved (goal at least 4.8 of 5), the milliseconds of
// each stage, the share of one core the process used and the bytes per frame.
//
//   tests/harness/desktop-run -- build/bench/capture_loop_bench [seconds, default 12]

#include "commands/capture_loop.hpp"
#include "screen_pattern.hpp"
#include "services/capture/composite.hpp"
#include "services/capture/jpeg.hpp"
#include "services/capture/x11_capture.hpp"
#include "state/app_state.hpp"

#include <kestrel/runtime.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

using namespace talvoro;
using Clock = std::chrono::steady_clock;

namespace {

// The X11 source, its first monitor listed `copies` times, with the time spent in each call.
struct TimedScreens : capture::ScreenSource {
    capture::ScreenSource& real = capture::x11_screens();
    int copies = 1;
    std::atomic<std::uint64_t> list_ns{0}, grab_ns{0}, lists{0}, grabs{0};

    kestrel::Result<std::vector<capture::Monitor>> monitors() override {
        const auto t0 = Clock::now();
        auto listed = real.monitors();
        list_ns += std::uint64_t((Clock::now() - t0).count());
        ++lists;
        if (!listed || listed->empty()) return listed;
        std::vector<capture::Monitor> out(std::size_t(copies), listed->front());
        return out;
    }
    kestrel::Result<capture::RgbaImage> capture(const capture::Monitor& m) override {
        const auto t0 = Clock::now();
        auto image = real.capture(m);
        grab_ns += std::uint64_t((Clock::now() - t0).count());
        ++grabs;
        return image;
    }
};

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// A command body to its answer on the program's runtime (answers are not default-constructible: kept beside).
Reply run(kestrel::Task<Reply> task) {
    std::optional<Reply> out;
    auto keep = [](kestrel::Task<Reply> t, std::optional<Reply>& o) -> kestrel::Task<void> {
        o.emplace(co_await std::move(t));
    };
    boost::asio::co_spawn(kestrel::Runtime::get().executor(), keep(std::move(task), out), boost::asio::use_future)
        .get();
    return std::move(*out);
}

double median_ms(const std::function<void()>& f, int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// One 12 s run of the real loop; false when it missed the frame-rate goal.
bool measure(int copies, int seconds) {
    TimedScreens screens;
    screens.copies = copies;
    auto state = std::make_shared<AppState>();
    const double cpu0 = cpu_seconds();
    const auto t0 = Clock::now();
    auto started = run(native_capture::start_native_capture_loop(state, screens));
    if (!started) {
        std::fprintf(stderr, "capture_loop_bench: start failed: %s\n", started.message().c_str());
        return false;
    }
    std::uint64_t bytes_sum = 0, samples = 0;
    while (Clock::now() - t0 < std::chrono::seconds(seconds)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::size_t n = state->latest_frame->get().size();
        if (n) bytes_sum += n, ++samples;
    }
    const std::uint64_t grabs = screens.grabs.load(), lists = screens.lists.load() - 1;  // less the start's
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    (void)run(native_capture::stop_native_capture(state));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));

    const double frames = double(grabs) / copies;
    const double fps = frames / wall;
    const double list_ms = lists ? double(screens.list_ns.load()) / 1e6 / double(lists) : 0;
    const double grab_ms = frames > 0 ? double(screens.grab_ns.load()) / 1e6 / frames : 0;

    // Composite and encode of the same content, measured apart after the run.
    auto listed = screens.monitors();
    std::vector<capture::RgbaImage> images;
    for (const auto& m : listed.value()) images.push_back(screens.real.capture(m).value());
    capture::RgbaImage frame;
    const double composite_ms = copies > 1 ? median_ms(
                                                 [&] {
                                                     auto copy = images;
                                                     frame = capture::compose_side_by_side(std::move(copy));
                                                 },
                                                 15)
                                           : 0.0;
    if (copies == 1) frame = images.front();
    std::size_t jpeg_bytes = 0;
    const double encode_ms = median_ms([&] { jpeg_bytes = capture::encode_jpeg(frame, 50).value().size(); }, 15);

    std::printf(
        "%ux%u q50, %d s: %.2f frames/s (goal >= 4.8 of 5), %.1f%% of one core, %.0f bytes/frame "
        "(%zu in the encode apart)\n",
        frame.width, frame.height, seconds, fps, 100.0 * cpu / wall,
        samples ? double(bytes_sum) / double(samples) : 0.0, jpeg_bytes);
    std::printf(
        "  per frame: list %.2f ms, grab %.2f ms (%d grab%s), composite %.2f ms (apart, with the copy of "
        "its input), encode %.2f ms (apart)\n",
        list_ms, grab_ms, copies, copies > 1 ? "s" : "", composite_ms, encode_ms);
    return fps >= 4.8;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 12;
    auto monitors = capture::x11_screens().monitors();
    if (!monitors || monitors->empty()) {
        std::fprintf(stderr, "capture_loop_bench: no monitors (run it inside tests/harness/desktop-run)\n");
        return 2;
    }
    const auto& m = monitors->front();
    bench::PatternWindow pattern;
    if (!pattern.show(m.x, m.y, m.width, m.height)) {
        std::fprintf(stderr, "capture_loop_bench: cannot draw the test pattern\n");
        return 2;
    }
    // The loop's own log lines go to standard output too; the figures are the lines without a tag.
    bool ok = measure(1, seconds);
    ok = measure(2, seconds) && ok;
    return ok ? 0 : 1;
}
