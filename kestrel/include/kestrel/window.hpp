#pragma once
// Windows: queries awaited from tasks, requests posted in order, and the monitor list.
// Window is an interface so that commands can be tested on a fake backend.

#include <kestrel/result.hpp>
#include <kestrel/runtime.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct LogicalPosition {
    double x = 0;
    double y = 0;
};
struct LogicalSize {
    double width = 0;
    double height = 0;
};

// A monitor in physical pixels, with its scale factor; lists keep the windowing system's order.
struct Monitor {
    std::optional<std::string> name;
    PhysicalPosition position;
    PhysicalSize size;
    double scale_factor = 1.0;
};

// What a webview window is built from.
struct WindowOptions {
    std::string label = "main";
    std::string url = "index.html";  // app-relative path, or an absolute URL
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    std::optional<LogicalPosition> position;
    bool fullscreen = false;
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool always_on_top = false;
    // WebKit's javascript-can-access-clipboard: scripts may read the clipboard without a user gesture.
    bool javascript_can_access_clipboard = false;
};

class Window {
public:
    virtual ~Window() = default;

    // Any thread.
    virtual const std::string& label() const = 0;

    // Queries: inside a task; the answer comes from the GUI thread.
    virtual Task<Result<bool>> is_fullscreen() = 0;
    virtual Task<Result<bool>> is_focused() = 0;
    virtual Task<Result<bool>> is_visible() = 0;
    virtual Task<Result<PhysicalPosition>> outer_position() = 0;
    virtual Task<Result<PhysicalSize>> outer_size() = 0;
    virtual Task<Result<double>> scale_factor() = 0;
    virtual Task<Result<std::optional<Monitor>>> current_monitor() = 0;

    // Requests: any thread; posted to the GUI thread in call order and not waited for.
    // An error means the request could not be posted (the window is gone).
    virtual Result<void> set_position(PhysicalPosition p) = 0;
    virtual Result<void> set_size(PhysicalSize s) = 0;
    virtual Result<void> set_fullscreen(bool on) = 0;
    virtual Result<void> set_decorations(bool on) = 0;
    virtual Result<void> set_always_on_top(bool on) = 0;
    // Off: the window manager is told (functions hint, deletable), and the window also comes back when
    // minimized and refuses close requests, for window managers that offer both regardless.
    virtual Result<void> set_minimizable(bool on) = 0;
    virtual Result<void> set_closable(bool on) = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> set_focus() = 0;
    // Closes the window (as if the user did); it is destroyed and get_window no longer finds it.
    virtual Result<void> close() { return make_error("closing is not supported here"); }
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace kestrel
