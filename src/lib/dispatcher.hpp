#pragma once
// The single entry point for the program's own commands: exact, case-sensitive name match, then the command
// runs as a detached task of its own.

#include "command.hpp"

#include <kestrel/ipc.hpp>

#include <array>
#include <string_view>

namespace talvoro {

// The 107 command names in registration order.
extern const std::array<std::string_view, 107> kCommandNames;

// Every command: the built families' entries and the not-yet-built ones, in table order. Built once; throws
// std::logic_error when the family lists and the table disagree (the program checks it at start-up).
const cmd::Registry& command_registry();

// Registers the commands whose family is not built yet.
void register_not_available(cmd::Registry& reg);

// GUI thread (or any thread): matches the name and starts the command's task; false when the name is unknown.
bool dispatch(kestrel::Invocation& inv);

}  // namespace talvoro
