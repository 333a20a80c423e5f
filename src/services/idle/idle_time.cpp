#include "services/idle/idle_time.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace talvoro::idle {

std::uint64_t system_idle_time_ms() {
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
