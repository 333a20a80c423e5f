#include "http_probe.hpp"

#include "lib/text.hpp"

#include <curl/curl.h>
#include <kestrel/curl_easy.hpp>

#include <memory>
#include <string_view>

namespace talvoro::http_probe {

namespace {

using Clock = std::chrono::steady_clock;

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// What one hop learnt from its headers.
struct Hop {
    CURL* curl = nullptr;
    bool headers_done = false;
    std::string location;  // of the latest response, as sent
};

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Keeps the Location header and stops the transfer at the blank line that ends a final (not 1xx) response's
// headers: redirects are followed here, since the body is never read and curl would only resolve them after it.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        hop->location.clear();
    } else if (text::ascii_istarts_with(line, "location:")) {
        hop->location = trim(line.substr(9));
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(hop->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200) {
            hop->headers_done = true;
            return 0;  // aborts; the body is not wanted
        }
    }
    return n;
}

size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

struct Response {
    long status = 0;
    std::optional<std::string> location;  // where a redirect points, resolved against `url`
};

// One GET of `url` up to the end of the response headers, or none on failure.
std::optional<Response> fetch_headers(CURL* curl, const std::string& url, long timeout_ms) {
    // Only absolute http and https addresses: no scheme guessing, no other protocols.
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
    const std::string_view s(scheme);
    const bool allowed = s == "http" || s == "https";
    curl_free(scheme);
    if (!allowed) return std::nullopt;

    Hop hop;
    hop.curl = curl;
    curl_easy_setopt(curl, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_CURLU, nullptr);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && hop.headers_done)) return std::nullopt;
    Response out;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    if (out.status < 200 || out.status > 65535) return std::nullopt;
    if (!hop.location.empty()) {
        // Resolved against this hop's address, as a relative reference must be.
        std::unique_ptr<CURLU, UrlFree> next(curl_url_dup(parsed.get()));
        char* text = nullptr;
        if (next && curl_url_set(next.get(), CURLUPART_URL, hop.location.c_str(), 0) == CURLUE_OK &&
            curl_url_get(next.get(), CURLUPART_URL, &text, 0) == CURLUE_OK) {
            out.location = text;
            curl_free(text);
        }
        // A Location that is no address is not followed: the redirect itself is the answer.
    }
    return out;
}

std::optional<Reached> probe_blocking(const std::string& url, Clock::time_point start,
                                      std::chrono::milliseconds timeout) {
    // A client of its own for every probe: nothing is shared or reused between calls.
    auto curl = kestrel::curl::make_easy();
    if (!curl) return std::nullopt;
    const auto deadline = start + timeout;
    std::string current = url;
    for (int redirects = 0;; ++redirects) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        auto response = fetch_headers(curl.get(), current, static_cast<long>(left));
        if (!response) return std::nullopt;
        if (!is_redirect(response->status) || !response->location) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            return Reached{static_cast<std::uint16_t>(response->status), elapsed.count()};
        }
        if (redirects == kMaxRedirects) return std::nullopt;
        current = std::move(*response->location);
    }
}

}  // namespace

kestrel::Task<std::optional<Reached>> probe(std::string url, std::chrono::milliseconds timeout) {
    const auto start = Clock::now();
    // A named callable: GCC 12 destroys a temporary passed by value to a coroutine twice.
    auto work = [url = std::move(url), start, timeout] { return probe_blocking(url, start, timeout); };
    co_return co_await kestrel::run_blocking(std::move(work));
}

}  // namespace talvoro::http_probe
