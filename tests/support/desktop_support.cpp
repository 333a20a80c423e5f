#include "support/desktop_support.hpp"

#include "config/context.hpp"
#include "lib/dispatcher.hpp"
#include "state/app_state.hpp"
#include "support/fake_app.hpp"

#include <kestrel/app.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

// Last: its macros (None, Status, ...) would clash with the headers above.
#include <X11/Xlib.h>

namespace talvoro::desktop {

namespace {
kestrel::AppHandle g_app;
}

kestrel::AppHandle& app() { return g_app; }

std::string call(const std::string& name, const std::string& payload) {
    auto r = testing::call_command(g_app, name, payload);
    if (!r) return "not found";
    return r->ok ? r->text : "error: " + r->text;
}

std::string sh(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

bool poll(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<unsigned long> find_windows(const std::string& title) {
    std::vector<unsigned long> out;
    std::istringstream in(sh(fmt::format("xdotool search --onlyvisible --name '^{}$' 2>/dev/null", title)));
    for (unsigned long id; in >> id;) out.push_back(id);
    return out;
}

unsigned long main_window(const std::string& title) {
    std::optional<unsigned long> id;
    poll([&] { return (id = find_window(title)).has_value(); }, std::chrono::seconds(10));
    if (!id) ADD_FAILURE() << "the main window never became visible";
    return id.value_or(0);
}

std::optional<unsigned long> find_window(const std::string& title, const std::vector<unsigned long>& except) {
    for (auto id : find_windows(title)) {
        if (std::find(except.begin(), except.end(), id) == except.end()) return id;
    }
    return std::nullopt;
}

std::string to_string(const Rect& r) { return fmt::format("{}x{}+{}+{}", r.width, r.height, r.x, r.y); }

std::optional<Rect> client_rect(unsigned long window) {
    // xwininfo's absolute corner: xdotool getwindowgeometry of this release adds the client's offset inside
    // the frame a second time, so its position is off by the frame's left and top extents.
    std::string info = sh(fmt::format("xwininfo -id {} 2>/dev/null", window));
    std::smatch m;
    Rect r;
    auto field = [&](const char* name, long& out) {
        std::regex re(std::string(name) + R"(:\s+(-?\d+))");
        if (!std::regex_search(info, m, re)) return false;
        out = std::stol(m[1]);
        return true;
    };
    if (!field("Absolute upper-left X", r.x) || !field("Absolute upper-left Y", r.y) || !field("Width", r.width) ||
        !field("Height", r.height)) {
        return std::nullopt;
    }
    return r;
}

std::vector<long> frame_extents(unsigned long window) {
    std::string out = sh(fmt::format("xprop -id {} _NET_FRAME_EXTENTS 2>/dev/null", window));
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))"))) return {0, 0, 0, 0};
    return {std::stol(m[1]), std::stol(m[2]), std::stol(m[3]), std::stol(m[4])};
}

std::optional<Rect> frame_rect(unsigned long window) {
    auto c = client_rect(window);
    if (!c) return std::nullopt;
    auto e = frame_extents(window);  // left, right, top, bottom
    return Rect{c->x - e[0], c->y - e[2], c->width + e[0] + e[1], c->height + e[2] + e[3]};
}

std::vector<std::string> atoms(unsigned long window, const std::string& property) {
    std::string out = sh(fmt::format("xprop -id {} {} 2>/dev/null", window, property));
    std::vector<std::string> names;
    auto eq = out.find('=');
    if (eq == std::string::npos) return names;
    std::regex re(R"([A-Z_][A-Z0-9_]+)");
    std::string rest = out.substr(eq + 1);
    for (std::sregex_iterator it(rest.begin(), rest.end(), re), end; it != end; ++it) names.push_back(it->str());
    return names;
}

bool has_atom(unsigned long window, const std::string& property, const std::string& atom) {
    auto list = atoms(window, property);
    return std::find(list.begin(), list.end(), atom) != list.end();
}

std::optional<long> mwm_functions(unsigned long window) {
    // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x1, 0x16, 0x0, 0x0, 0x0": flags, functions, decorations, ...
    std::string out = sh(fmt::format("xprop -id {} _MOTIF_WM_HINTS 2>/dev/null", window));
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(= (0x[0-9a-fA-F]+), (0x[0-9a-fA-F]+))"))) return std::nullopt;
    long flags = std::stol(m[1], nullptr, 16);
    if (!(flags & 1)) return std::nullopt;
    return std::stol(m[2], nullptr, 16);
}

bool mwm_allows(unsigned long window, long bit) {
    auto f = mwm_functions(window);
    if (!f) return true;
    bool listed = (*f & bit) != 0;
    return (*f & 1) ? !listed : listed;
}

std::string wm_state(unsigned long window) {
    std::string out = sh(fmt::format("xprop -id {} WM_STATE 2>/dev/null", window));
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(window state: (\w+))"))) return "";
    return m[1];
}

MinimizeOutcome minimize_and_watch(unsigned long window, std::chrono::milliseconds bound) {
    MinimizeOutcome out;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        ADD_FAILURE() << "cannot open the X display";
        return out;
    }
    Atom wm_state_atom = XInternAtom(display, "WM_STATE", False);
    XSelectInput(display, window, PropertyChangeMask);
    XIconifyWindow(display, window, DefaultScreen(display));
    XFlush(display);
    auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == PropertyNotify && e.xproperty.atom == wm_state_atom) ++out.changes;
        }
        if (out.changes >= 2 && wm_state(window) == "Normal") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(display);
    out.state = wm_state(window);
    return out;
}

void request_close(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        ADD_FAILURE() << "cannot open the X display";
        return;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // source: a pager, as a close button or task bar would
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(display, False);
    XCloseDisplay(display);
}

std::optional<unsigned long> active_window() {
    std::istringstream in(sh("xdotool getactivewindow 2>/dev/null"));
    unsigned long id = 0;
    if (in >> id) return id;
    return std::nullopt;
}

std::vector<XMonitor> xrandr_monitors() {
    // " 0: +*DUMMY0 1920/508x1080/286+0+0  DUMMY0"
    std::vector<XMonitor> out;
    std::istringstream in(sh("xrandr --listmonitors 2>/dev/null"));
    std::regex re(R"(^\s*\d+: \+(\*?)(\S+) (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+))");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, re)) continue;
        out.push_back({m[2], {std::stol(m[5]), std::stol(m[6]), std::stol(m[3]), std::stol(m[4])}, m[1] == "*"});
    }
    return out;
}

int gdk_scale() {
    const char* s = std::getenv("GDK_SCALE");
    return s && std::atoi(s) > 0 ? std::atoi(s) : 1;
}

}  // namespace talvoro::desktop

namespace {
std::atomic<bool> g_tests_finished{false};
}

// The GTK loop owns the main thread; the tests run beside it and end the application with their status.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kestrel::Context context = talvoro::build_context();
    // Small enough to move around whole on a 1280x1024 monitor, also at scale 2.
    context.windows.at(0).inner_size = {560, 400};
    context.windows.at(0).min_inner_size.reset();

    kestrel::Builder builder;
    builder.invoke_handler([](kestrel::Invocation& inv) { return talvoro::dispatch(inv); });
    builder.setup([](kestrel::AppHandle app) {
        app.manage(std::make_shared<talvoro::AppState>());
        talvoro::desktop::app() = app;
        std::thread([app] {
            int status = RUN_ALL_TESTS();
            g_tests_finished.store(true);
            app.core().exit(status);
        }).detach();
        return kestrel::success();
    });
    auto built = builder.build(std::move(context));
    if (!built) {
        std::fprintf(stderr, "cannot start the application: %s\n", built.message().c_str());
        return 1;
    }
    int status = built->run();
    if (!g_tests_finished.load()) {
        // The application ended under the tests (its main window was closed, say): that is a failure.
        std::fprintf(stderr, "the application ended before the tests finished (status %d)\n", status);
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
    return status;
}
