#pragma once
// Logging set-up and the program's progress lines.

#include <spdlog/logger.h>

#include <memory>
#include <string>
#include <string_view>

namespace kestrel {

// Installs the process-wide spdlog logger on standard output. The filter comes from `filter_variable`
// (a level, or comma-separated "level" / "logger=level" directives); unset: info. Not valid text: a warning on
// standard error and info. A directive that does not parse: a warning on standard error and nothing shown.
// Colour unless NO_COLOR is set and not empty. Returns false if a logger was already installed.
// Call it first in main(), before anything logs.
bool init_logging(const char* filter_variable = "SPDLOG_LEVEL");

// Any thread. The named logger of a subsystem ("kestrel", "ipc", "monitor" ...), created on first use with the
// process-wide sink and the level the filter gives its name.
std::shared_ptr<spdlog::logger> logger(std::string_view name);

// Progress lines: whole lines written at once, unfiltered, with the line's own bracketed tag.
// Any thread; each line (with its newline) goes out in one write, never interleaved with another.
void progress_out(std::string_view line);
void progress_err(std::string_view line);

}  // namespace kestrel
