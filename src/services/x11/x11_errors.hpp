#pragma once
// Texts for the failures of our own xcb connections.

#include <cstdint>
#include <string>

namespace talvoro::x11 {

// Why xcb_connect failed, from xcb_connection_has_error's code, naming the display that was asked for.
std::string connection_error_text(int code);

// A protocol error code: "another X client holds it" for BadAccess, else "X error {code}".
std::string protocol_error_text(std::uint8_t code);

}  // namespace talvoro::x11
