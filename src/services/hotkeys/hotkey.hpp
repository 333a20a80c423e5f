#pragma once
// A global hotkey: a modifier set and a key named by its W3C UI Events `code` ("Tab", "KeyQ", "ArrowLeft").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvoro::hotkeys {

enum Modifier : std::uint8_t {
    none = 0,
    alt = 1 << 0,
    control = 1 << 1,
    shift = 1 << 2,
    super = 1 << 3,
};
using Modifiers = std::uint8_t;

class Hotkey {
public:
    // A code that keysym_for does not know makes a hotkey that registration refuses.
    Hotkey(Modifiers mods, std::string_view code) : mods_(mods), code_(code) {}

    Modifiers modifiers() const { return mods_; }
    std::string_view code() const { return code_; }

    // Derived from modifiers and key only: equal hotkeys have equal identifiers, and two hotkeys of known
    // codes that differ never share one.
    std::uint32_t id() const;

    // "Control+Alt+Delete", for error texts.
    std::string text() const;

    friend bool operator==(const Hotkey& a, const Hotkey& b) { return a.mods_ == b.mods_ && a.code_ == b.code_; }

private:
    Modifiers mods_;
    std::string code_;
};

// The X keysym that a key code produces on an unshifted keyboard, or none for a code we do not know.
std::optional<std::uint32_t> keysym_for(std::string_view code);

}  // namespace talvoro::hotkeys
