#pragma once
// Logging set-up and the program's progress lines.

#include <string>
#include <string_view>

namespace kestrel {

// Installs the process-wide spdlog logger on standard output. The filter comes from `filter_variable`
// (a level, or comma-separated "target=level" directives); unset: info. Not valid text: a warning on
// standard error and info. A directive that does not parse: a warning on standard error and nothing shown.
// Colour unless NO_COLOR is set and not empty. Returns false if a logger was already installed.
bool init_logging(const char* filter_variable = "SPDLOG_LEVEL");

// Progress lines: whole lines written at once, unfiltered, with the line's own bracketed tag.
void progress_out(std::string_view line);
void progress_err(std::string_view line);

}  // namespace kestrel
