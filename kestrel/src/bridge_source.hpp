#pragma once
// The injected bridge script, with its per-process key and the automation switch filled in.

#include <string>

namespace kestrel::detail {

std::string bridge_script(const std::string& token, bool automation);

}  // namespace kestrel::detail
