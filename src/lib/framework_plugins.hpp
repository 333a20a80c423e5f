#pragma once
// The framework plugins the program registers, in their registration order: opener, fs, process, http, os,
// shell, updater.

#include <kestrel/plugin.hpp>

#include <vector>

namespace talvoro {

// Reads the running program's path and arguments now, for the relaunch and the update's target.
std::vector<kestrel::Plugin> framework_plugins();

}  // namespace talvoro
