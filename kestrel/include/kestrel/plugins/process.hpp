#pragma once
// The process plugin ("plugin:process|restart"): relaunches the program after a clean shutdown.

#include <kestrel/plugin.hpp>
#include <kestrel/result.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace kestrel {

// The program as it was started.
struct ProcessImage {
    std::filesystem::path path;     // the installed program: the link target of /proc/self/exe
    std::vector<std::string> args;  // the arguments as started, the first included

    // Read it at start-up: once an update has replaced the program, /proc/self/exe names the deleted old file.
    static Result<ProcessImage> current();
};

// "restart", no arguments: answers null and ends the main loop; once App::run has shut everything down, starts
// `image` again as a new process with the same arguments and environment (no shell), and App::run returns.
// Refused at once when the program file is no longer executable.
Plugin process_plugin(ProcessImage image);

}  // namespace kestrel
