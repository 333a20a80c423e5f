#pragma once
// Screen capture of X11 monitors over xcb: the monitor list from RandR (logical pixels and a scale factor
// from Xft.dpi), and one monitor's pixels as RGBA in device pixels, through MIT-SHM where the server shares
// memory with us and a plain GetImage otherwise.

#include "image.hpp"

#include <kestrel/result.hpp>

#include <memory>
#include <string>
#include <vector>

namespace talvoro::capture {

struct CaptureOptions {
    // Off: always use a plain GetImage (tests and benchmarks compare the two paths).
    bool allow_shm = true;
};

// One connection to the X server. Not shared between threads: use it from one thread at a time, or open one
// per use. The shared-memory segment is kept and grown across captures.
class X11Capture {
public:
    // `display` null: the DISPLAY environment variable.
    static kestrel::Result<std::unique_ptr<X11Capture>> open(const char* display = nullptr,
                                                             CaptureOptions options = {});
    ~X11Capture();
    X11Capture(const X11Capture&) = delete;
    X11Capture& operator=(const X11Capture&) = delete;

    // Active RandR monitors in RandR's order; the scale factor is read afresh on every call.
    kestrel::Result<std::vector<Monitor>> monitors();

    // The monitor's device rectangle as RGBA with alpha 255.
    kestrel::Result<RgbaImage> capture(const Monitor& monitor);
    // The same into `out`, reusing its buffer (the capture loop keeps one per monitor).
    kestrel::Result<void> capture_into(const Monitor& monitor, RgbaImage& out);

    // True while captures go through shared memory.
    bool shm_active() const;

private:
    struct Impl;
    explicit X11Capture(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// One-shot forms: each opens its own connection to the default display and closes it.
kestrel::Result<std::vector<Monitor>> list_monitors();
kestrel::Result<RgbaImage> capture_monitor(const Monitor& monitor);

}  // namespace talvoro::capture
