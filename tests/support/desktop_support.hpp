#pragma once
// Window tests on the private desktop: the real application runs its GTK loop on the main thread while the
// tests run on a thread of their own, call commands through the real dispatcher and read the result back
// from the X server with xprop, xwininfo, xdotool and xrandr.

#include <kestrel/app_handle.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvoro::desktop {

// The running application (valid once the tests run).
kestrel::AppHandle& app();

// Answer of one command call: the JSON text, or "error: " and the error text.
std::string call(const std::string& name, const std::string& payload = "{}");

// Runs a shell command; its standard output.
std::string sh(const std::string& command);

// Polls `done` every 20 ms for up to `bound`; window requests are answered before they take effect.
bool poll(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(2));

// The X id of the visible top-level window titled exactly `title` that is not in `except`, or none.
std::optional<unsigned long> find_window(const std::string& title, const std::vector<unsigned long>& except = {});
// Every visible top-level window titled exactly `title`.
std::vector<unsigned long> find_windows(const std::string& title);
// The visible window with this title, waiting up to 10 s; 0 (and a test failure) when it never shows.
unsigned long main_window(const std::string& title);

struct Rect {
    long x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};
std::string to_string(const Rect& r);

// The client area in root coordinates.
std::optional<Rect> client_rect(unsigned long window);
// The client area widened by _NET_FRAME_EXTENTS: the outer frame, decorations included.
std::optional<Rect> frame_rect(unsigned long window);
// _NET_FRAME_EXTENTS as left, right, top, bottom (zeros when absent).
std::vector<long> frame_extents(unsigned long window);

// Atom names of a window's atom-list property, e.g. _NET_WM_STATE or _NET_WM_ALLOWED_ACTIONS.
std::vector<std::string> atoms(unsigned long window, const std::string& property);
bool has_atom(unsigned long window, const std::string& property, const std::string& atom);

// The functions word of the window's _MOTIF_WM_HINTS (none when the hint or its functions flag is absent).
// Bits: 1 all (the others then mean "except"), 2 resize, 4 move, 8 minimize, 16 maximize, 32 close.
std::optional<long> mwm_functions(unsigned long window);
// Whether the functions hint allows `bit` (no hint allows everything).
bool mwm_allows(unsigned long window, long bit);
constexpr long kMwmMinimize = 8;
constexpr long kMwmClose = 32;

// ICCCM WM_STATE as the window manager sets it: "Normal", "Iconic", "Withdrawn", or "" when absent.
std::string wm_state(unsigned long window);
// Asks the window manager to minimize the window and watches WM_STATE for up to `bound`: how often the window
// manager changed it, and its value at the end. A window that refuses goes Iconic and back: two changes,
// "Normal". Returns early once that is seen.
struct MinimizeOutcome {
    int changes = 0;
    std::string state;
};
MinimizeOutcome minimize_and_watch(unsigned long window, std::chrono::milliseconds bound = std::chrono::seconds(2));
// Asks the window manager to close the window as its close button would (_NET_CLOSE_WINDOW).
void request_close(unsigned long window);

// The window with the input focus as the window manager reports it.
std::optional<unsigned long> active_window();

// Monitors as xrandr lists them, in physical pixels: name and rectangle, in xrandr's order.
struct XMonitor {
    std::string name;
    Rect rect;
    bool primary = false;
};
std::vector<XMonitor> xrandr_monitors();

// GDK_SCALE of this run (1 when unset).
int gdk_scale();

}  // namespace talvoro::desktop
