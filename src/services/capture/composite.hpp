#pragma once
// All monitors in one frame: captured images side by side, left to right in list order, each centred
// vertically on a transparent-black canvas. The monitors' desktop positions play no part.

#include "image.hpp"
#include "screen_source.hpp"
#include "x11_capture.hpp"

#include <kestrel/result.hpp>

#include <functional>
#include <vector>

namespace talvoro::capture {

// One image comes back as it is (no copy); two or more are composited, source over, onto a zeroed canvas of
// the summed widths and the greatest height. `images` must not be empty.
RgbaImage compose_side_by_side(std::vector<RgbaImage>&& images);

using GrabFn = std::function<kestrel::Result<RgbaImage>(const Monitor&)>;

// Captures every monitor of the list; a monitor that fails is reported on standard error as
// "[CAPTURE] Failed to capture screen {i}: {error}" and left out. Fails with "No screens could be captured"
// when no image remains.
kestrel::Result<RgbaImage> capture_screens(const std::vector<Monitor>& monitors, const GrabFn& grab);
// The same over one connection, or through a screen source.
kestrel::Result<RgbaImage> capture_screens(X11Capture& x11, const std::vector<Monitor>& monitors);
kestrel::Result<RgbaImage> capture_screens(ScreenSource& source, const std::vector<Monitor>& monitors);
// The same over a connection of its own to the default display.
kestrel::Result<RgbaImage> capture_screens(const std::vector<Monitor>& monitors);

}  // namespace talvoro::capture
