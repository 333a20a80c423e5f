// Grab plus JPEG encode of one 1920x1080 frame at quality 50, measured side by side in one run against
// the bare TurboJPEG call on the same pixels and a plain copy of the frame's bytes.
//
//   tests/harness/desktop-run -- build/bench/capture_bench [rounds]
//
// A screen-filling pattern (flat panels, text-like detail, gradients, noise) is drawn first, so the encoder
// sees the kind of content an interview screen has.

#include "services/capture/jpeg.hpp"
#include "services/capture/x11_capture.hpp"
#include "screen_pattern.hpp"

#include <turbojpeg.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace talvoro::capture;
using Clock = std::chrono::steady_clock;
using talvoro::bench::PatternWindow;

namespace {

// Keeps fractions of a millisecond, since the duration is held as a double and is not cut to whole
// units.
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Takes the samples by value, so sorting leaves the caller's list in round order. An even count
// averages the two middle values: {1, 2, 4, 9} gives 3. An empty list gives 0 instead of indexing
// past the end.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// One timed step: `run` returns false on failure, and `ms` gains one sample per measured round.
// The lambdas capture main's locals by reference, so the stages must not outlive them.
struct Stage {
    const char* name;
    std::function<bool()> run;
    std::vector<double> ms;
};

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 in atoi and is raised to 5, as is a low count such as 2.
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    auto opened = X11Capture::open();
    if (!opened) {
        std::fprintf(stderr, "capture_bench: %s (run it inside tests/harness/desktop-run)\n", opened.message().c_str());
        return 2;
    }
    X11Capture& x11 = *opened.value();
    // Opened with its option off, next to the default one, so that both ways of grabbing are timed
    // in the same rounds.
    auto plain_opened = X11Capture::open(nullptr, CaptureOptions{false});
    if (!plain_opened) return 2;
    X11Capture& plain = *plain_opened.value();
    auto monitors = x11.monitors();
    if (!monitors || monitors->empty()) {
        std::fprintf(stderr, "capture_bench: no monitors: %s\n", monitors ? "empty list" : monitors.message().c_str());
        return 2;
    }
    const Monitor monitor = monitors->front();
    const DeviceRect rect = device_rect(monitor);
    // Only a note: buffers and encode calls below take their sizes from the grabbed frame, so the
    // ratios still compare equal pixels.
    if (rect.width != 1920 || rect.height != 1080)
        std::fprintf(stderr, "capture_bench: note: first monitor is %ux%u, not 1920x1080\n", rect.width, rect.height);

    PatternWindow pattern;
    if (!pattern.show(rect.x, rect.y, rect.width, rect.height)) {
        std::fprintf(stderr, "capture_bench: cannot draw the test pattern\n");
        return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    RgbaImage frame, plain_frame;
    // This first grab must come before the setup below, which sizes its buffers from the frame's
    // dimensions and byte count.
    if (!x11.capture_into(monitor, frame)) return 2;
    const std::size_t bytes = frame.pixels.size();
    // The copy baseline gets its own source and destination, so the grabs that rewrite `frame`
    // never touch them.
    std::vector<std::uint8_t> copy_src(frame.pixels), copy_dst(bytes);

    JpegEncoder ours;
    tjhandle bare = tjInitCompress();
    // The worst-case JPEG size for these dimensions at 4:2:0, so the encodes below can forbid
    // reallocation and still fit.
    unsigned long bare_cap = tjBufSize(int(frame.width), int(frame.height), TJSAMP_420);
    unsigned char* bare_buf = tjAlloc(int(bare_cap));
    tjhandle literal = tjInitCompress();
    unsigned char* literal_buf = tjAlloc(int(bare_cap));
    std::vector<std::uint8_t> rgb;
    std::size_t ours_size = 0, bare_size = 0;

    // The order matters twice: the medians are later picked by index, and stage 1 refills `frame`
    // before stages 3 to 5 encode it. The fallback grab writes to `plain_frame`, so those encodes
    // share the same pixels.
    std::vector<Stage> stages = {
        {"copy of the frame's bytes (memcpy)",
         [&] {
             std::memcpy(copy_dst.data(), copy_src.data(), bytes);
             return copy_dst[bytes / 2] == copy_src[bytes / 2];
         },
         {}},
        {"grab, ours (MIT-SHM + RGBA, alpha 255)", [&] { return x11.capture_into(monitor, frame).ok(); }, {}},
        {"grab, plain GetImage fallback", [&] { return plain.capture_into(monitor, plain_frame).ok(); }, {}},
        {"encode q50, bare TurboJPEG call (RGBX)",
         [&] {
             // Carries the buffer's capacity in and the JPEG's length out, so it is set afresh for
             // each call.
             unsigned long size = bare_cap;
             const int rc =
                 tjCompress2(bare, frame.pixels.data(), int(frame.width), int(frame.width) * 4, int(frame.height),
                             TJPF_RGBX, &bare_buf, &size, TJSAMP_420, 50, TJFLAG_NOREALLOC);
             bare_size = size;
             return rc == 0;
         },
         {}},
        {"encode q50, ours (encode_jpeg path)",
         [&] {
             auto j = ours.encode(frame, 50);
             if (j) ours_size = j->size();
             return j.ok();
         },
         {}},
        {"encode q50, copy to RGB first, then encode",
         [&] {
             // Widened before multiplying; 1920x1080 needs 6,220,800 bytes. The vector outlives
             // the stage, so after the warm-up this allocates nothing.
             rgb.resize(std::size_t(frame.width) * frame.height * 3);
             // Drops each fourth byte: the second pixel moves from bytes 4-6 to bytes 3-5.
             for (std::size_t i = 0, o = 0; i < bytes; i += 4, o += 3) std::memcpy(&rgb[o], &frame.pixels[i], 3);
             unsigned long size = bare_cap;
             return tjCompress2(literal, rgb.data(), int(frame.width), int(frame.width) * 3, int(frame.height),
                                TJPF_RGB, &literal_buf, &size, TJSAMP_420, 50, TJFLAG_NOREALLOC) == 0;
         },
         {}},
        {"grab + encode q50, ours (one capture-loop frame)",
         [&] { return x11.capture_into(monitor, frame).ok() && ours.encode(frame, 50).ok(); },
         {}},
    };

    // Warm-up, then rounds in which every stage runs once, so all stages see the same machine state.
    for (auto& s : stages)
        for (int i = 0; i < 3; ++i)
            if (!s.run()) {
                std::fprintf(stderr, "capture_bench: stage failed: %s\n", s.name);
                return 1;
            }
    for (int r = 0; r < rounds; ++r) {
        for (auto& s : stages) {
            const auto t0 = Clock::now();
            s.run();
            // The elapsed time is computed before push_back runs, so growth of the list is not
            // counted.
            s.ms.push_back(ms_since(t0));
        }
    }

    // These indexes follow the order of the `stages` list; moving or inserting a stage means
    // changing them too.
    const double copy = median(stages[0].ms), grab = median(stages[1].ms), getimage = median(stages[2].ms),
                 bare_enc = median(stages[3].ms), our_enc = median(stages[4].ms), literal_enc = median(stages[5].ms),
                 frame_ms = median(stages[6].ms);

    std::printf("capture_bench: %ux%u frame (%zu bytes RGBA), %d rounds, medians; shared memory %s\n", frame.width,
                frame.height, bytes, rounds, x11.shm_active() ? "on" : "off");
    for (const auto& s : stages) std::printf("  %-52s %8.3f ms\n", s.name, median(s.ms));
    std::printf("  JPEG size: ours %zu bytes, bare TurboJPEG %zu bytes\n", ours_size, bare_size);
    std::printf("ratios:\n");
    // For example, medians of 5.4 and 5.0 ms give 1.08, which is met; 5.6 and 5.0 give 1.12, which
    // is missed. The verdict is only printed and does not change the exit status.
    std::printf("  encode, ours / bare TurboJPEG        %6.3fx   (goal <= 1.10)  %s\n", our_enc / bare_enc,
                our_enc / bare_enc <= 1.10 ? "met" : "MISSED");
    std::printf("  grab, ours / copy of the bytes       %6.3fx   (goal <= 2.00)  %s\n", grab / copy,
                grab / copy <= 2.0 ? "met" : "MISSED");
    std::printf("  grab, GetImage fallback / copy       %6.3fx\n", getimage / copy);
    std::printf("  encode, RGB-copy-first / bare        %6.3fx\n", literal_enc / bare_enc);
    // Five frames of 12 ms fill 60 ms of each 1000, or 6%, which is 12 * 5 / 10.
    std::printf("per frame: %.2f ms grab + encode; 5 frames a second take %.1f%% of one core\n", frame_ms,
                frame_ms * 5.0 / 10.0);
    std::printf("  (wall time: includes the X server's copy, which runs while we wait for its reply)\n");

    tjFree(bare_buf);
    tjFree(literal_buf);
    tjDestroy(bare);
    tjDestroy(literal);
    return 0;
}
