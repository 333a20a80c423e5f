#include "x11_errors.hpp"

#include <fmt/format.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace talvoro::x11 {

std::string connection_error_text(int code) {
    const char* display = std::getenv("DISPLAY");
    std::string where = display && *display ? fmt::format("\"{}\"", display) : "(DISPLAY is not set)";
    switch (code) {
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return fmt::format("X display {}: out of memory", where);
        case XCB_CONN_CLOSED_PARSE_ERR: return fmt::format("cannot parse the X display name {}", where);
        case XCB_CONN_CLOSED_INVALID_SCREEN: return fmt::format("X display {}: no such screen", where);
        default: return fmt::format("cannot open the X display {}", where);
    }
}

std::string protocol_error_text(std::uint8_t code) {
    constexpr std::uint8_t bad_access = 10;
    if (code == bad_access) return "another X client holds it";
    return fmt::format("X error {}", code);
}

}  // namespace talvoro::x11
