#pragma once
// Random identifiers for evidence and queue entries.

#include <string>

namespace talvoro {

// A random (version 4) UUID in lower case with hyphens, 36 characters. Any thread.
std::string random_uuid();

}  // namespace talvoro
