#pragma once
// System-wide hotkeys on X11. Every manager in the process shares one grab thread with its own X connection;
// a hotkey is grabbed on the root window while at least one manager holds it, in every combination of the
// lock modifiers (Caps Lock, Num Lock, Scroll Lock) so that a lit lock key does not defeat it.
//
// Presses and releases of grabbed hotkeys go to one process-wide queue, taken with try_take_hotkey_event.

#include "hotkey.hpp"

#include <kestrel/result.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace talvoro::hotkeys {

enum class HotkeyState { pressed, released };

struct HotkeyEvent {
    std::uint32_t id = 0;  // Hotkey::id() of the grabbed hotkey
    HotkeyState state = HotkeyState::pressed;
};

// Any thread. One queued event, or none; never waits.
std::optional<HotkeyEvent> try_take_hotkey_event();

class GrabService;

class HotkeyManager {
public:
    // Any thread. Joins the grab thread, starting it when no other manager runs. When the X display cannot be
    // opened the manager still exists and every registration answers that failure.
    HotkeyManager();
    // Releases every hotkey this manager still holds; the last manager ends the grab thread and its connection.
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Blocking until the grab thread answers: not for the GUI thread. Fails when this manager already holds
    // the hotkey, when another X client holds any of its combinations (nothing stays grabbed then), or when
    // no key of the keyboard produces the hotkey's key.
    kestrel::Result<void> register_hotkey(const Hotkey& hotkey);
    // Blocking like register_hotkey. Fails when this manager does not hold the hotkey.
    kestrel::Result<void> unregister_hotkey(const Hotkey& hotkey);

private:
    std::shared_ptr<GrabService> service_;
    std::mutex mutex_;
    std::vector<Hotkey> held_;
};

}  // namespace talvoro::hotkeys
