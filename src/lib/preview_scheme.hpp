#pragma once
// The `preview` scheme: the latest captured frame as an ordinary JPEG image.

#include <kestrel/scheme.hpp>

#include <memory>

namespace talvoro {

struct AppState;

// Answers every request of the scheme with the newest frame (200) or no content (204). The frame shows the
// candidate's screen, so only local pages get it: their Origin is echoed in place of "*"; others get 403.
kestrel::SchemeResponse serve_preview_frame(const AppState& state, const kestrel::SchemeRequest& request);

// The scheme handler registered at start-up; looks up the managed AppState through `app`.
kestrel::SchemeHandler make_preview_handler(std::shared_ptr<kestrel::AppHandle> app);

}  // namespace talvoro
