#include "services/idle/idle_time.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <mutex>

namespace talvoro::idle {

std::uint64_t system_idle_time_ms() {
    // One measurement at a time. libXss caches the record of the display it saw last and reads that cache
    // without a lock; a connection closed on one thread while another opens one (often at the same address)
    // hands the second a freed record, and the heap is corrupted.
    static std::mutex one_at_a_time;
    std::lock_guard lock(one_at_a_time);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    Window root = XDefaultRootWindow(display);
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) {
        XCloseDisplay(display);
        return 0;
    }
    std::uint64_t idle = 0;
    if (XScreenSaverQueryInfo(display, root, info) != 0) idle = info->idle;
    XFree(info);
    XCloseDisplay(display);
    return idle;
}

}  // namespace talvoro::idle
