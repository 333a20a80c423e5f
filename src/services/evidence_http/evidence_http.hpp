#pragma once
// The HTTP client of the evidence uploads: one request per call over libcurl, a client of its own each time.
// Certificates are checked, redirects are never followed (the final answer is the one received), and every
// request has a connect time-out and a low-speed limit, so a server that accepts and then goes quiet cannot hold
// an upload for ever. Nothing here logs: the caller decides what a failure text says, and the bearer token
// travels only in the request's headers.

#include <kestrel/result.hpp>
#include <kestrel/runtime.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoro::evidence_http {

struct Limits {
    std::chrono::milliseconds connect_timeout{10'000};
    // Fails the request when fewer than `low_speed_bytes` per second move for `low_speed_time`.
    long low_speed_bytes = 1;
    std::chrono::seconds low_speed_time{30};
};

// Error bodies are cut to this many bytes before anyone turns them into a text or a log line.
inline constexpr std::size_t kBodyCap = 4096;

struct Request {
    std::string method;  // "POST" or "PUT"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct Response {
    long status = 0;
    std::string content_type;
    std::string body;       // empty for 2xx (never read), else at most kBodyCap bytes
    bool body_read = true;  // false: the connection failed during an error answer's body
};

// True when `value` may be sent as a header value as it is: no byte below 0x20 but tab, and no 0x7F, which
// would let a value end its header line and add others.
bool is_header_value(std::string_view value);

// Blocks. The response, or the client's error text. Headers must have passed is_header_value.
kestrel::Result<Response> send_blocking(const Request& request, const Limits& limits);

// Inside a task: send_blocking on the blocking pool.
kestrel::Task<kestrel::Result<Response>> send(Request request, Limits limits);

// The standard reason phrase of `status`, or "<unknown status code>".
std::string_view reason_phrase(long status);

// "404 Not Found".
std::string status_text(long status);

// `body` as UTF-8 text, decoded from the charset `content_type` names (UTF-8 when none or unknown); bytes that do
// not decode become U+FFFD.
std::string decode_body(std::string_view body, std::string_view content_type);

}  // namespace talvoro::evidence_http
