#pragma once
// One GET to find out whether an HTTP(S) server answers. The time-out covers the exchange up to the final
// response's status line and headers; the body is never read, so a slow or endless body does not matter.
// Only http and https addresses are fetched, redirects included, with certificate checks on.

#include <kestrel/runtime.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace talvoro::http_probe {

inline constexpr int kMaxRedirects = 10;

struct Reached {
    std::uint16_t status = 0;     // the final status after redirects
    std::int64_t elapsed_ms = 0;  // from the call's start to the final response's headers
};

// Inside a task. The final response, or none for any failure (bad address, other scheme, name resolution,
// connection, TLS, time-out, too many redirects).
kestrel::Task<std::optional<Reached>> probe(std::string url, std::chrono::milliseconds timeout);

}  // namespace talvoro::http_probe
