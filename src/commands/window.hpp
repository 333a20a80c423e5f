#pragma once
// Control of the calling window: its state, focus loss, full-screen lock, and the main window itself.

#include "lib/command.hpp"

#include <kestrel/app_handle.hpp>
#include <kestrel/window.hpp>

#include <memory>

namespace talvoro {

void register_window(cmd::Registry& reg);

// How `create_main_window` builds "main".
kestrel::WindowOptions main_window_options();

kestrel::Task<Reply> create_main_window(kestrel::AppHandle app);
kestrel::Task<Reply> enforce_fullscreen(kestrel::WindowPtr window);
// `app` is the calling webview's application, used to emit `focus-lost`.
kestrel::Task<Reply> handle_focus_change(std::shared_ptr<AppState> state, kestrel::WindowPtr window,
                                         kestrel::AppHandle app, bool focused);
kestrel::Task<Reply> get_window_state(kestrel::WindowPtr window);

}  // namespace talvoro
