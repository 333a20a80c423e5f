#pragma once
// The user's idle time from the X screen-saver extension.

#include <cstdint>

namespace talvoro::idle {

// Milliseconds since the last keyboard or mouse input on the default screen of $DISPLAY, measured on a
// connection of its own. 0 when the display cannot be opened or the server lacks the extension. Blocking;
// measurements from several threads take turns.
std::uint64_t system_idle_time_ms();

}  // namespace talvoro::idle
