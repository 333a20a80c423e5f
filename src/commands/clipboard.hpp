#pragma once
// The clipboard monitor: watches the X11 clipboard for new text, keeping only its SHA-256 digest and length.

#include "lib/command.hpp"

#include <kestrel/app_handle.hpp>

#include <memory>

namespace talvoro {

void register_clipboard(cmd::Registry& reg);

kestrel::Task<Reply> start_clipboard_monitoring(std::shared_ptr<AppState> state, kestrel::AppHandle app);
kestrel::Task<Reply> stop_clipboard_monitoring();
kestrel::Task<Reply> get_current_clipboard_hash();
kestrel::Task<Reply> get_clipboard_stats();
kestrel::Task<Reply> is_clipboard_monitoring_active();
kestrel::Task<Reply> clear_clipboard();

}  // namespace talvoro
