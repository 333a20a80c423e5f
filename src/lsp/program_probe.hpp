#pragma once
// Runs a program once to see whether it is there: its input empty, its output and error read to their end.

#include "lsp/child_process.hpp"

#include <kestrel/result.hpp>
#include <kestrel/runtime.hpp>

#include <chrono>

namespace talvoro::lsp {

// Inside a task. Success when the program ran and exited with status 0. Otherwise the reason: the system's error
// when it cannot be started, else what it wrote (its error output first) and its exit status, or a time-out after
// which it is killed.
kestrel::Task<kestrel::Result<void>> probe_program(const SpawnRequest& request, std::chrono::milliseconds limit);

}  // namespace talvoro::lsp
