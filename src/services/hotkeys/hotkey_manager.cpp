#include "hotkey_manager.hpp"

#include "services/x11/x11_errors.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <X11/keysym.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <thread>
#include <utility>

namespace talvoro::hotkeys {
namespace {

// Never destroyed, like the service below: the grab thread may still push while the process exits.
std::mutex& g_queue_mutex = *new std::mutex;
std::deque<HotkeyEvent>& g_queue = *new std::deque<HotkeyEvent>;

void push_event(HotkeyEvent e) {
    std::lock_guard lock(g_queue_mutex);
    g_queue.push_back(e);
}

}  // namespace

std::optional<HotkeyEvent> try_take_hotkey_event() {
    std::lock_guard lock(g_queue_mutex);
    if (g_queue.empty()) return std::nullopt;
    HotkeyEvent e = g_queue.front();
    g_queue.pop_front();
    return e;
}

// The X side: one connection served by one thread. Grab and release requests come from callers as closures
// run on that thread; callers wait for the answer. Hotkeys are counted so several managers share a grab.
class GrabService {
public:
    GrabService() {
        int screen_number = 0;
        conn_ = xcb_connect(nullptr, &screen_number);
        if (int err = xcb_connection_has_error(conn_)) {
            open_error_ = x11::connection_error_text(err);
            return;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
        root_ = it.data->root;
        syms_ = xcb_key_symbols_alloc(conn_);
        read_modifier_masks();
        wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd_ < 0) {
            open_error_ = "cannot create the hotkey thread's wake-up descriptor";
            return;
        }
        thread_ = std::thread([this] { thread_main(); });
    }

    ~GrabService() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(cmd_mutex_);
                quit_ = true;
            }
            wake();
            thread_.join();
        }
        if (wake_fd_ >= 0) close(wake_fd_);
        if (syms_) xcb_key_symbols_free(syms_);
        // Closing the connection drops any grab still held.
        if (conn_) xcb_disconnect(conn_);
    }

    GrabService(const GrabService&) = delete;
    GrabService& operator=(const GrabService&) = delete;

    kestrel::Result<void> grab(const Hotkey& h) {
        std::lock_guard lock(ops_mutex_);
        if (!open_error_.empty()) return kestrel::make_error(open_error_);
        auto& count = counts_[h.id()];
        if (count > 0) {
            ++count;
            return {};
        }
        auto r = call([this, h] { return grab_now(h); });
        if (r) {
            count = 1;
        } else {
            counts_.erase(h.id());
        }
        return r;
    }

    kestrel::Result<void> release(const Hotkey& h) {
        std::lock_guard lock(ops_mutex_);
        auto it = counts_.find(h.id());
        if (it == counts_.end()) return {};
        if (--it->second > 0) return {};
        counts_.erase(it);
        return call([this, h] { return ungrab_now(h); });
    }

private:
    struct Grab {
        std::vector<xcb_keycode_t> keycodes;
        std::uint16_t mask = 0;
    };

    kestrel::Result<void> call(std::function<kestrel::Result<void>()> fn) {
        std::promise<kestrel::Result<void>> done;
        auto answer = done.get_future();
        {
            std::lock_guard lock(cmd_mutex_);
            cmds_.push_back([&] { done.set_value(fn()); });
        }
        wake();
        return answer.get();
    }

    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(wake_fd_, &one, sizeof one);
    }

    void read_modifier_masks() {
        auto* reply = xcb_get_modifier_mapping_reply(conn_, xcb_get_modifier_mapping(conn_), nullptr);
        if (reply) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
            int per = reply->keycodes_per_modifier;
            for (int mod = 0; mod < 8; ++mod) {
                for (int k = 0; k < per; ++k) {
                    xcb_keycode_t kc = codes[mod * per + k];
                    if (kc == 0) continue;
                    for (int col = 0; col < 2; ++col) {
                        xcb_keysym_t ks = xcb_key_symbols_get_keysym(syms_, kc, col);
                        std::uint16_t bit = std::uint16_t(1u << mod);
                        if (ks == XK_Alt_L || ks == XK_Alt_R || ks == XK_Meta_L) alt_mask_ |= bit;
                        if (ks == XK_Super_L || ks == XK_Super_R) super_mask_ |= bit;
                        if (ks == XK_Num_Lock) num_lock_mask_ |= bit;
                        if (ks == XK_Scroll_Lock) scroll_lock_mask_ |= bit;
                    }
                }
            }
            std::free(reply);
        }
        if (!alt_mask_) alt_mask_ = XCB_MOD_MASK_1;
        if (!super_mask_) super_mask_ = XCB_MOD_MASK_4;
        // A lock key sharing a modifier with Alt or Super cannot be told apart from it; leave it out.
        for (auto* m : {&num_lock_mask_, &scroll_lock_mask_}) {
            if (*m & (alt_mask_ | super_mask_ | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL)) *m = 0;
        }
        lock_mask_ = XCB_MOD_MASK_LOCK | num_lock_mask_ | scroll_lock_mask_;
        std::vector<std::uint16_t> locks;
        for (std::uint16_t m : {std::uint16_t(XCB_MOD_MASK_LOCK), num_lock_mask_, scroll_lock_mask_}) {
            if (m && std::find(locks.begin(), locks.end(), m) == locks.end()) locks.push_back(m);
        }
        for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
            std::uint16_t v = 0;
            for (std::size_t i = 0; i < locks.size(); ++i) {
                if (subset & (1u << i)) v |= locks[i];
            }
            lock_variants_.push_back(v);
        }
    }

    std::uint16_t mask_of(Modifiers mods) const {
        std::uint16_t m = 0;
        if (mods & alt) m |= alt_mask_;
        if (mods & control) m |= XCB_MOD_MASK_CONTROL;
        if (mods & shift) m |= XCB_MOD_MASK_SHIFT;
        if (mods & super) m |= super_mask_;
        return m;
    }

    // Grab thread only. Takes every lock-modifier variant of every key that produces the hotkey's key, each
    // request checked before the next; on the first refusal the variants already taken are released.
    kestrel::Result<void> grab_now(const Hotkey& h) {
        if (xcb_connection_has_error(conn_)) return kestrel::make_error("the X connection is closed");
        auto keysym = keysym_for(h.code());
        if (!keysym) return kestrel::make_error(fmt::format("unknown key code \"{}\"", h.code()));
        Grab g;
        g.mask = mask_of(h.modifiers());
        if (xcb_keycode_t* found = xcb_key_symbols_get_keycode(syms_, *keysym)) {
            for (xcb_keycode_t* k = found; *k != XCB_NO_SYMBOL; ++k) g.keycodes.push_back(*k);
            std::free(found);
        }
        if (g.keycodes.empty()) {
            return kestrel::make_error(fmt::format("no key of this keyboard produces {}", h.code()));
        }
        std::vector<std::pair<xcb_keycode_t, std::uint16_t>> taken;
        for (xcb_keycode_t kc : g.keycodes) {
            for (std::uint16_t variant : lock_variants_) {
                std::uint16_t mods = g.mask | variant;
                auto cookie = xcb_grab_key_checked(conn_, 1, root_, mods, kc, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
                xcb_generic_error_t* err = xcb_request_check(conn_, cookie);
                std::string failure;
                if (err) {
                    failure = x11::protocol_error_text(err->error_code);
                    std::free(err);
                } else if (xcb_connection_has_error(conn_)) {
                    failure = "the X connection is closed";
                }
                if (!failure.empty()) {
                    for (auto [tkc, tmods] : taken) xcb_ungrab_key(conn_, tkc, root_, tmods);
                    sync();
                    return kestrel::make_error(fmt::format("cannot grab {}: {}", h.text(), failure));
                }
                taken.emplace_back(kc, mods);
            }
        }
        for (xcb_keycode_t kc : g.keycodes) bindings_[{kc, g.mask}] = h.id();
        grabs_[h.id()] = std::move(g);
        return {};
    }

    // Grab thread only.
    kestrel::Result<void> ungrab_now(const Hotkey& h) {
        auto it = grabs_.find(h.id());
        if (it == grabs_.end()) return {};
        Grab g = std::move(it->second);
        grabs_.erase(it);
        std::string failure;
        for (xcb_keycode_t kc : g.keycodes) {
            bindings_.erase({kc, g.mask});
            for (std::uint16_t variant : lock_variants_) {
                auto cookie = xcb_ungrab_key_checked(conn_, kc, root_, std::uint16_t(g.mask | variant));
                if (xcb_generic_error_t* err = xcb_request_check(conn_, cookie)) {
                    if (failure.empty()) failure = x11::protocol_error_text(err->error_code);
                    std::free(err);
                }
            }
        }
        if (failure.empty() && xcb_connection_has_error(conn_)) failure = "the X connection is closed";
        if (!failure.empty()) return kestrel::make_error(fmt::format("cannot release {}: {}", h.text(), failure));
        return {};
    }

    // Waits until the server has handled every request sent so far.
    void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

    void handle_event(xcb_generic_event_t* ev) {
        std::uint8_t type = ev->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
        std::uint16_t mods = key->state & 0xff & std::uint16_t(~lock_mask_);
        if (type == XCB_KEY_PRESS) {
            auto it = bindings_.find({key->detail, mods});
            if (it == bindings_.end()) return;
            last_press_[key->detail] = it->second;
            push_event({it->second, HotkeyState::pressed});
        } else {
            // The modifiers may already be up when the key is released: pair it with its press.
            auto it = last_press_.find(key->detail);
            if (it == last_press_.end()) return;
            push_event({it->second, HotkeyState::released});
            last_press_.erase(it);
        }
    }

    void thread_main() {
        pthread_setname_np(pthread_self(), "hotkeys");
        for (;;) {
            std::deque<std::function<void()>> work;
            bool quit = false;
            {
                std::lock_guard lock(cmd_mutex_);
                work.swap(cmds_);
                quit = quit_;
            }
            for (auto& fn : work) fn();
            if (quit) break;
            // Replies awaited above may have queued events behind them: take those before sleeping.
            while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
                handle_event(ev);
                std::free(ev);
            }
            bool broken = xcb_connection_has_error(conn_) != 0;
            pollfd fds[2] = {{broken ? -1 : xcb_get_file_descriptor(conn_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents & POLLIN) {
                std::uint64_t n;
                [[maybe_unused]] auto r = read(wake_fd_, &n, sizeof n);
            }
        }
    }

    // Set up before the thread starts, then read only.
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_key_symbols_t* syms_ = nullptr;
    std::uint16_t alt_mask_ = 0, super_mask_ = 0, num_lock_mask_ = 0, scroll_lock_mask_ = 0, lock_mask_ = 0;
    std::vector<std::uint16_t> lock_variants_;
    std::string open_error_;
    int wake_fd_ = -1;

    // Callers: serialises grab/release and guards the counts.
    std::mutex ops_mutex_;
    std::map<std::uint32_t, int> counts_;

    std::mutex cmd_mutex_;
    std::deque<std::function<void()>> cmds_;
    bool quit_ = false;

    // Grab thread only.
    std::map<std::uint32_t, Grab> grabs_;
    std::map<std::pair<xcb_keycode_t, std::uint16_t>, std::uint32_t> bindings_;
    std::map<xcb_keycode_t, std::uint32_t> last_press_;

    std::thread thread_;
};

namespace {

// The service lives while at least one manager does; its creation and destruction are serialised here so
// that a new manager never meets the grabs of a service that is still shutting down. Never destroyed: a manager
// that lives until the process exits (the monitor's) must still find its service then.
std::mutex& g_service_mutex = *new std::mutex;
std::unique_ptr<GrabService>& g_service = *new std::unique_ptr<GrabService>;
std::size_t g_service_users = 0;

GrabService* join_service() {
    std::lock_guard lock(g_service_mutex);
    if (!g_service) g_service = std::make_unique<GrabService>();
    ++g_service_users;
    return g_service.get();
}

void leave_service() {
    std::lock_guard lock(g_service_mutex);
    if (--g_service_users == 0) g_service.reset();
}

}  // namespace

HotkeyManager::HotkeyManager() : service_(join_service(), [](GrabService*) { leave_service(); }) {}

HotkeyManager::~HotkeyManager() {
    std::lock_guard lock(mutex_);
    for (const auto& h : held_) {
        if (auto r = service_->release(h); !r) spdlog::warn("hotkeys: {}", r.message());
    }
    held_.clear();
}

kestrel::Result<void> HotkeyManager::register_hotkey(const Hotkey& hotkey) {
    std::lock_guard lock(mutex_);
    if (std::find(held_.begin(), held_.end(), hotkey) != held_.end()) {
        return kestrel::make_error(fmt::format("{} is already registered", hotkey.text()));
    }
    auto r = service_->grab(hotkey);
    if (r) held_.push_back(hotkey);
    return r;
}

kestrel::Result<void> HotkeyManager::unregister_hotkey(const Hotkey& hotkey) {
    std::lock_guard lock(mutex_);
    auto it = std::find(held_.begin(), held_.end(), hotkey);
    if (it == held_.end()) return kestrel::make_error(fmt::format("{} is not registered", hotkey.text()));
    held_.erase(it);
    return service_->release(hotkey);
}

}  // namespace talvoro::hotkeys
