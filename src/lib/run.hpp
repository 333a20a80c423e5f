#pragma once
// Program start-up: logging, builder, preview scheme, plugins, dispatcher and set-up step, context, run.

#include <kestrel/app.hpp>

namespace talvoro {

// The set-up step: registers the four managed objects and starts the three start-up tasks.
kestrel::Result<void> app_setup(kestrel::AppHandle app);

// Runs the application; returns the process exit status.
int run(int argc, char** argv);

}  // namespace talvoro
