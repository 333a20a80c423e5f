#pragma once
// Placing windows on the desktop's monitors: list them, find a window's monitor, move, lock, unlock, span
// and create windows by monitor number (the index in the windowing system's monitor list).

#include "lib/command.hpp"

#include <kestrel/app_handle.hpp>
#include <kestrel/window.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace talvoro {

void register_multimonitor(cmd::Registry& reg);

kestrel::Task<Reply> get_all_monitors(kestrel::AppHandle app);
kestrel::Task<Reply> create_window_on_monitor(kestrel::AppHandle app, std::string window_label,
                                              std::uint32_t monitor_id, bool fullscreen);
kestrel::Task<Reply> move_window_to_monitor(kestrel::AppHandle app, std::string window_label, std::uint32_t monitor_id,
                                            bool fullscreen);
kestrel::Task<Reply> get_window_monitor(kestrel::AppHandle app, std::string window_label);
kestrel::Task<Reply> span_window_across_monitors(kestrel::AppHandle app, std::string window_label,
                                                 std::vector<std::uint32_t> monitor_ids);
kestrel::Task<Reply> lock_window_to_monitor(kestrel::AppHandle app, std::string window_label, std::uint32_t monitor_id);
kestrel::Task<Reply> unlock_window_from_monitor(kestrel::AppHandle app, std::string window_label);

namespace placement {

// Top-left corner that centres a box of `box` on `monitor`; sums in 64 bits, clamped to the 32-bit range.
kestrel::PhysicalPosition centre_on(const kestrel::Monitor& monitor, kestrel::PhysicalSize box);

struct BoundingBox {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    std::int64_t width() const { return right - left; }
    std::int64_t height() const { return bottom - top; }
};
// The box around the listed monitors; `ids` must be valid, non-empty indices.
BoundingBox bounding_box(const std::vector<kestrel::Monitor>& monitors, const std::vector<std::uint32_t>& ids);

// Same position and size; names and scale take no part.
bool same_geometry(const kestrel::Monitor& a, const kestrel::Monitor& b);

}  // namespace placement

}  // namespace talvoro
