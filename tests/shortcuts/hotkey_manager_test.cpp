// The hotkey grab service against the real X server: presses sent with xdotool, conflicts made by another client.

#include "services/hotkeys/hotkey_manager.hpp"
#include "x_grabber.hpp"

#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace talvoro::hotkeys {
namespace {

using testing::lock_variants;
using testing::XGrabber;

void drain_events() {
    while (try_take_hotkey_event()) {
    }
}

// The next queued event, waiting up to ten seconds.
std::optional<HotkeyEvent> next_event() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (auto e = try_take_hotkey_event()) return e;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

void press(const std::string& keys) { ASSERT_EQ(std::system(("xdotool key " + keys).c_str()), 0) << keys; }

class HotkeyManagerTest : public ::testing::Test {
protected:
    void SetUp() override { drain_events(); }
    void TearDown() override { drain_events(); }
};

TEST_F(HotkeyManagerTest, PressAndReleaseReachTheQueueWithAnyLockLit) {
    HotkeyManager manager;
    Hotkey alt_tab(alt, "Tab");
    Hotkey f12(none, "F12");
    ASSERT_TRUE(manager.register_hotkey(alt_tab).ok());
    ASSERT_TRUE(manager.register_hotkey(f12).ok());

    struct Case {
        const char* locks;  // toggled before and after the press
        const char* keys;
        std::uint32_t id;
    };
    const Case cases[] = {
        {"", "alt+Tab", alt_tab.id()},
        {"Num_Lock", "alt+Tab", alt_tab.id()},
        {"Caps_Lock", "F12", f12.id()},
        {"Num_Lock Caps_Lock", "F12", f12.id()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locks) + " " + c.keys);
        if (*c.locks) press(c.locks);
        press(c.keys);
        auto down = next_event();
        auto up = next_event();
        if (*c.locks) press(c.locks);
        ASSERT_TRUE(down && up);
        EXPECT_EQ(down->id, c.id);
        EXPECT_EQ(down->state, HotkeyState::pressed);
        EXPECT_EQ(up->id, c.id);
        EXPECT_EQ(up->state, HotkeyState::released);
    }
    // A combination that is not registered is not grabbed: the next event is the F12 pressed after it.
    press("ctrl+Tab");
    press("F12");
    auto next = next_event();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id, f12.id());
}

TEST_F(HotkeyManagerTest, ComboHeldByAnotherClientFailsAndKeepsNothing) {
    XGrabber other;
    // Only the Num Lock variant is taken: the plain variant, grabbed first, must be given back.
    ASSERT_TRUE(other.grab(XCB_MOD_MASK_1 | XCB_MOD_MASK_2, XK_F4));
    {
        HotkeyManager manager;
        auto r = manager.register_hotkey(Hotkey(alt, "F4"));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "cannot grab Alt+F4: another X client holds it");
        EXPECT_TRUE(manager.register_hotkey(Hotkey(alt, "Tab")).ok());
        XGrabber third;
        EXPECT_TRUE(third.grab(XCB_MOD_MASK_1, XK_F4));
        EXPECT_TRUE(third.grab(XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK, XK_F4));
    }
    other.ungrab_all();
}

TEST_F(HotkeyManagerTest, RegistrationErrors) {
    HotkeyManager manager;
    ASSERT_TRUE(manager.register_hotkey(Hotkey(super, "Tab")).ok());
    struct Case {
        const char* why;
        kestrel::Result<void> result;
        const char* message;
    };
    const Case cases[] = {
        {"the same hotkey twice", manager.register_hotkey(Hotkey(super, "Tab")), "Super+Tab is already registered"},
        {"a code we do not know", manager.register_hotkey(Hotkey(alt, "NoSuchKey")), "unknown key code \"NoSuchKey\""},
        {"releasing what is not held", manager.unregister_hotkey(Hotkey(alt, "F3")), "Alt+F3 is not registered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_FALSE(c.result.ok());
        EXPECT_EQ(c.result.message(), c.message);
    }
}

TEST_F(HotkeyManagerTest, ManagersShareAGrabUntilTheLastLetsGo) {
    Hotkey alt_tab(alt, "Tab");
    auto first = std::make_unique<HotkeyManager>();
    auto second = std::make_unique<HotkeyManager>();
    ASSERT_TRUE(first->register_hotkey(alt_tab).ok());
    ASSERT_TRUE(second->register_hotkey(alt_tab).ok());
    first.reset();
    press("alt+Tab");
    auto e = next_event();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, alt_tab.id());
    // One grab, one press: the shared hotkey is not reported twice.
    ASSERT_TRUE(next_event());
    EXPECT_FALSE(try_take_hotkey_event());

    EXPECT_TRUE(second->unregister_hotkey(alt_tab).ok());
    XGrabber other;
    for (auto v : lock_variants) EXPECT_TRUE(other.grab(XCB_MOD_MASK_1 | v, XK_Tab)) << v;
    other.ungrab_all();
}

TEST_F(HotkeyManagerTest, DroppingTheManagerReleasesEveryGrab) {
    {
        HotkeyManager manager;
        ASSERT_TRUE(manager.register_hotkey(Hotkey(control | alt, "Delete")).ok());
        ASSERT_TRUE(manager.register_hotkey(Hotkey(super | control, "ArrowLeft")).ok());
        XGrabber blocked;
        EXPECT_FALSE(blocked.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2, XK_Delete));
    }
    XGrabber other;
    for (auto v : lock_variants) {
        EXPECT_TRUE(other.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | v, XK_Delete)) << v;
        EXPECT_TRUE(other.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4 | v, XK_Left)) << v;
    }
    other.ungrab_all();
}

TEST_F(HotkeyManagerTest, NoDisplayMakesEveryRegistrationFail) {
    std::string keep = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", ":9999", 1);
    {
        HotkeyManager manager;
        auto r = manager.register_hotkey(Hotkey(alt, "Tab"));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "cannot open the X display \":9999\"");
    }
    setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace
}  // namespace talvoro::hotkeys
