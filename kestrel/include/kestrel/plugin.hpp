#pragma once
// Plugins: a key and a command handler for "plugin:KEY|CMD" calls.

#include <kestrel/ipc.hpp>

#include <functional>
#include <string>

namespace kestrel {

struct Plugin {
    std::string key;
    // Receives the invocation with `command` set to the part after the bar. Returns false for an unknown
    // command; the framework then answers "Command {full name} not found".
    std::function<bool(Invocation&)> handle;
    // Optional. Runs on the GUI thread once App::run has ended the main loop, closed the windows and stopped the
    // runtime, just before it returns.
    std::function<void()> on_exit{};
};

}  // namespace kestrel
