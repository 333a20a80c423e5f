#pragma once
// One HTTPS GET with libcurl, the body streamed to the caller: https only (redirects included), certificate and
// host checks on, bounded time and size. Blocking: call it from the blocking pool.

#include <kestrel/result.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::https {

struct Options {
    std::string ca_file;  // PEM bundle trusted in place of the system's; empty: the system's
    std::chrono::milliseconds connect_timeout{15000};
    std::chrono::milliseconds timeout{0};  // the whole exchange; 0: none
    std::chrono::seconds stall_time{0};    // give up when under 1 byte/s for this long; 0: never
    std::uint64_t max_bytes = 1 << 20;     // a longer body is refused
    std::string user_agent;
};

struct Response {
    long status = 0;                              // of the final response
    std::optional<std::uint64_t> content_length;  // as announced; none when unknown (chunked)
    std::uint64_t received = 0;
};

// Called once at the end of a 2xx final response's headers, with its announced length.
using OnStart = std::function<Result<void>(std::optional<std::uint64_t> content_length)>;
// Called with each piece of a 2xx body, in order.
using OnData = std::function<Result<void>(const char* data, std::size_t size)>;

// A final status other than 2xx is an answer, not an error: its body is not read. A 2xx body shorter than its
// announced length, or cut off, is an error.
Result<Response> get(const std::string& url, const Options& options, OnStart on_start, OnData on_data);

// The body of a 2xx answer as text (at most `options.max_bytes`), with the status; other statuses have no body.
struct TextResponse {
    long status = 0;
    std::string body;
};
Result<TextResponse> get_text(const std::string& url, const Options& options);

// An absolute https address with a host.
Result<void> check_https_url(std::string_view url);

}  // namespace kestrel::https
