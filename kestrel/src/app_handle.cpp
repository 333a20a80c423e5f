/*
 * Tests an event name byte by byte; an empty name fails.
 */
#include <kestrel/app_handle.hpp>

#include <algorithm>
#include <cctype>

namespace kestrel {

bool is_valid_event_name(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        // The range test keeps the locale from letting non-ASCII bytes through.
        return (u < 0x80 && std::isalnum(u)) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

}  // namespace kestrel
