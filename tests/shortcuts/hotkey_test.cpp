#include "services/hotkeys/hotkey.hpp"

#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <set>

namespace talvoro::hotkeys {
namespace {

TEST(HotkeyTest, IdentifierDependsOnModifiersAndKeyOnly) {
    EXPECT_EQ(Hotkey(super, "Tab").id(), Hotkey(super, "Tab").id());
    std::set<std::uint32_t> ids;
    const Modifiers mods[] = {none, alt, control, shift, super, control | alt, super | shift, super | control};
    const char* codes[] = {"Tab",    "F3",     "F4",    "F12",       "KeyQ",       "KeyI",
                           "Digit5", "Delete", "Space", "ArrowLeft", "ArrowRight", "ArrowUp"};
    for (auto m : mods) {
        for (auto c : codes) EXPECT_TRUE(ids.insert(Hotkey(m, c).id()).second) << int(m) << " " << c;
    }
}

TEST(HotkeyTest, KeyCodesMapToUnshiftedKeysyms) {
    struct Case {
        const char* code;
        std::uint32_t keysym;
    };
    const Case cases[] = {{"Tab", XK_Tab},     {"KeyQ", XK_q},        {"Digit5", XK_5},       {"F12", XK_F12},
                          {"Space", XK_space}, {"Delete", XK_Delete}, {"ArrowLeft", XK_Left}, {"ArrowUp", XK_Up}};
    for (const auto& c : cases) EXPECT_EQ(keysym_for(c.code), c.keysym) << c.code;
    EXPECT_EQ(keysym_for("Nope"), std::nullopt);
    EXPECT_EQ(Hotkey(control | alt, "Delete").text(), "Control+Alt+Delete");
    EXPECT_EQ(Hotkey(super | shift, "Digit5").text(), "Shift+Super+Digit5");
}

}  // namespace
}  // namespace talvoro::hotkeys
