#pragma once
// The web assets carried inside the executable.

#include <string>
#include <vector>

namespace talvoro::assets {

struct EmbeddedFile {
    const char* path;  // relative to the web root, e.g. "index.html"
    const unsigned char* begin;
    const unsigned char* end;
};

const std::vector<EmbeddedFile>& all();

}  // namespace talvoro::assets
