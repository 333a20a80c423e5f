#pragma once
// The page side of kestrel as the app sees it: where its pages live and the web-side module.

#include <string>
#include <string_view>

namespace kestrel {

// Any thread. The web-side ES module (invoke, listen, once, emit, emitTo, Channel, isAvailable). The app's own
// scheme also serves it under "__kestrel/api.js", so a page can `import { invoke } from "./__kestrel/api.js"`.
std::string_view api_module_source();

// Any thread. The address of an app-relative path on the app's own scheme: "kestrel://localhost/<path>".
std::string app_url(std::string_view path);

}  // namespace kestrel
