/*
 * Runs one blocking GET through libcurl and turns its callbacks into a single result. get checks
 * the address, sets up the handle and hands a Transfer on its own stack to both callbacks.
 * on_header decides at the end of each header block whether that response is the final one and
 * whether its body is wanted; on_body then passes on the pieces or drops them. A callback stops
 * the transfer by returning 0, and get reads the Transfer afterwards to tell a refusal, a non-2xx
 * answer and a network error apart.
 */
#include "https_get.hpp"

#include <curl/curl.h>
#include <kestrel/curl_easy.hpp>

#include <fmt/format.h>

#include <cctype>
#include <memory>

namespace kestrel::https {

namespace {

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Header names are case-insensitive, so "Location:" and "location:" must both count. The casts to
// unsigned char are needed because tolower is undefined for negative values.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// State shared by get and the two callbacks during one transfer. curl and options are borrowed
// from get, which outlives the transfer because curl_easy_perform blocks.
struct Transfer {
    CURL* curl = nullptr;
    const Options* options = nullptr;
    OnStart on_start;
    OnData on_data;
    bool has_location = false;  // of the response whose headers are being read
    bool body_wanted = false;   // the final response is a 2xx: its body goes to on_data
    bool final_seen = false;
    Response response;
    std::optional<std::string> failure;  // why a callback stopped the transfer
};

// curl calls this once per header line, line end included, for every response in a redirect chain.
// A status line resets the per-response flags, and the blank line that ends the block triggers the
// decision.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        t->has_location = false;
        t->body_wanted = false;
    } else if (starts_with_nocase(line, "location:")) {
        t->has_location = true;
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200) return n;                                      // an interim response
        // A 3xx without a Location header cannot be followed, so it falls through and counts as a
        // final answer.
        if (status >= 300 && status < 400 && t->has_location) return n;  // followed by curl
        t->final_seen = true;
        t->response.status = status;
        curl_off_t length = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0) t->response.content_length = static_cast<std::uint64_t>(length);
        // Returning less than n makes curl stop with CURLE_WRITE_ERROR. For a 404, final_seen is
        // then true, body_wanted false and failure empty, which is how get knows to return the
        // status as an answer.
        if (status < 200 || status > 299) return 0;  // the status is the answer; its body is not wanted
        // An announced length over the limit is refused here, before on_start runs or a body byte
        // is delivered.
        if (t->response.content_length && *t->response.content_length > t->options->max_bytes) {
            t->failure = fmt::format("the answer is too large ({} bytes, at most {})", *t->response.content_length,
                                     t->options->max_bytes);
            return 0;
        }
        t->body_wanted = true;
        if (t->on_start) {
            if (auto r = t->on_start(t->response.content_length); !r) {
                t->failure = r.message();
                return 0;
            }
        }
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t->body_wanted) return n;
    // The limit is checked again on the bytes themselves, since a chunked answer announces no
    // length. With max_bytes 100 and 90 received, a piece of 20 is refused whole; the earlier 90
    // bytes have already gone to on_data.
    if (t->response.received + n > t->options->max_bytes) {
        t->failure = fmt::format("the answer is too large (more than {} bytes)", t->options->max_bytes);
        return 0;
    }
    t->response.received += n;
    if (t->on_data) {
        if (auto r = t->on_data(data, n); !r) {
            t->failure = r.message();
            return 0;
        }
    }
    return n;
}

}  // namespace

// Lets curl's own parser judge the address, so the check and the transfer read it the same way.
// With no flags set a scheme is required, so "example.com/x" is refused.
Result<void> check_https_url(std::string_view url) {
    kestrel::curl::global_init();
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    std::string text(url);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return make_error("not a valid address: " + text);
    char* scheme = nullptr;
    char* host = nullptr;
    bool https =
        curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && std::string_view(scheme) == "https";
    bool has_host = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
    // curl allocates both strings and they must go back through curl_free; they start as null,
    // which it accepts.
    curl_free(scheme);
    curl_free(host);
    if (!https) return make_error("not an https address: " + text);
    if (!has_host) return make_error("the address has no host: " + text);
    return success();
}

Result<Response> get(const std::string& url, const Options& options, OnStart on_start, OnData on_data) {
    if (auto ok = check_https_url(url); !ok) return ok.error();
    auto curl = kestrel::curl::make_easy();
    if (!curl) return make_error("cannot start an HTTP client");
    Transfer t;
    t.curl = curl.get();
    t.options = &options;
    t.on_start = std::move(on_start);
    t.on_data = std::move(on_data);
    char error_text[CURL_ERROR_SIZE] = {0};

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // The scheme is limited for redirects separately, because check_https_url sees only the first
    // address.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for timeouts, which does not suit a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    if (options.timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    if (options.stall_time.count() > 0) {
        // The two low-speed options work as a pair: the transfer ends after stall_time seconds
        // below 1 byte per second. This catches a dead connection even when no total timeout is
        // set.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_time.count()));
    }
    if (!options.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 64L * 1024);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    CURLcode rc = curl_easy_perform(c);
    // Must come before the look at rc: after a callback refused, curl itself reports only a
    // general write error.
    if (t.failure) return make_error(*t.failure);
    // Stopped at the headers of a final answer that is not a 2xx: that status is the answer.
    if (rc == CURLE_WRITE_ERROR && t.final_seen && !t.body_wanted) return t.response;
    if (rc != CURLE_OK) {
        // curl fills error_text only when it has details; otherwise the general text for the code
        // is used.
        std::string detail = error_text[0] ? error_text : curl_easy_strerror(rc);
        while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
        return make_error(detail);
    }
    if (!t.final_seen) return make_error("no answer");
    // With 1000 bytes announced and 600 received the result is an error, even if curl reported
    // success. Without an announced length there is nothing to compare.
    if (t.body_wanted && t.response.content_length && t.response.received != *t.response.content_length)
        return make_error(
            fmt::format("the answer was cut off ({} of {} bytes)", t.response.received, *t.response.content_length));
    return t.response;
}

Result<TextResponse> get_text(const std::string& url, const Options& options) {
    TextResponse out;
    // The lambda appends to out by reference, which is sound because get returns only after the
    // last piece. If get fails, the partial body is dropped with out.
    auto r = get(url, options, nullptr, [&](const char* data, std::size_t size) -> Result<void> {
        out.body.append(data, size);
        return success();
    });
    if (!r) return r.error();
    out.status = r->status;
    return out;
}

}  // namespace kestrel::https
