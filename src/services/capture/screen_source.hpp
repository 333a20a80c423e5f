#pragma once
// What the screen commands need of the capture facility: the monitor list and one monitor's pixels.
// The X11 source opens a connection per use; tests put a scripted source in its place.

#include "image.hpp"

#include <kestrel/result.hpp>

#include <vector>

namespace talvoro::capture {

class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // Any thread.
    virtual kestrel::Result<std::vector<Monitor>> monitors() = 0;
    // Any thread. RGBA, device pixels, alpha 255.
    virtual kestrel::Result<RgbaImage> capture(const Monitor& monitor) = 0;
};

// The desktop's monitors over X11 (the DISPLAY environment variable).
ScreenSource& x11_screens();

}  // namespace talvoro::capture
