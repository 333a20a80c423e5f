#pragma once
// The interview code for an unattended sign-in: from INTERVIEW_CODE, else from "--interview-code=CODE".

#include <optional>
#include <string>
#include <vector>

namespace talvoro {

// `env_value` is INTERVIEW_CODE's value (null when unset); `args` the command line, program path first.
std::optional<std::string> interview_code_from(const char* env_value, const std::vector<std::string>& args);

// The process's own command line as it was started, program path first.
std::vector<std::string> process_arguments();

}  // namespace talvoro
