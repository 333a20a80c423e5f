#pragma once
// The event plugin ("plugin:event|listen", "unlisten", "emit", "emit_to"): ships with the framework and is
// always registered first.

#include <kestrel/plugin.hpp>

#include <string>

namespace kestrel::detail {

class AppCoreImpl;

Plugin make_event_plugin(AppCoreImpl& core);

// The error for an event name that is_valid_event_name refuses.
std::string invalid_event_name_message(const std::string& name);

}  // namespace kestrel::detail
