#pragma once
// Another X client for tests: grabs key combinations on the root window from a connection of its own.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace talvoro::testing {

class XGrabber {
public:
    XGrabber() {
        conn_ = xcb_connect(nullptr, nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        syms_ = xcb_key_symbols_alloc(conn_);
    }
    ~XGrabber() {
        xcb_key_symbols_free(syms_);
        xcb_disconnect(conn_);
    }
    XGrabber(const XGrabber&) = delete;
    XGrabber& operator=(const XGrabber&) = delete;

    // Grabs one exact modifier mask (X masks: Shift 1, Lock 2, Control 4, Mod1 8, Mod2 16, Mod4 64) with the
    // key of `keysym`. True when the server granted it.
    bool grab(std::uint16_t mask, std::uint32_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms_, keysym);
        if (!codes) return false;
        bool ok = true;
        for (xcb_keycode_t* k = codes; *k != XCB_NO_SYMBOL; ++k) {
            auto cookie = xcb_grab_key_checked(conn_, 1, root_, mask, *k, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (auto* err = xcb_request_check(conn_, cookie)) {
                std::free(err);
                ok = false;
            }
        }
        std::free(codes);
        return ok;
    }

    void ungrab_all() {
        xcb_ungrab_key(conn_, XCB_GRAB_ANY, root_, XCB_MOD_MASK_ANY);
        std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    }

private:
    xcb_connection_t* conn_;
    xcb_window_t root_;
    xcb_key_symbols_t* syms_;
};

// Every lock-modifier combination on this desktop's usual mapping: Caps Lock and Num Lock (Mod2).
inline const std::vector<std::uint16_t> lock_variants = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                         XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

}  // namespace talvoro::testing
