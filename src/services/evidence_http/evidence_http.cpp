#include "evidence_http.hpp"

#include "lib/text.hpp"

#include <curl/curl.h>
#include <kestrel/curl_easy.hpp>
#include <fmt/format.h>
#include <unicode/ucnv.h>

#include <memory>

namespace talvoro::evidence_http {

namespace {

struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
    CURL* curl = nullptr;
    std::string body;
    bool stopped = false;  // we ended the transfer on purpose: enough was read
};

// The end of a final success's headers ends the transfer: its body is never read.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status <= 299) {
            sink->stopped = true;
            return 0;
        }
    }
    return n;
}

// A success's body is never read; an error's only up to the cap.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status <= 299) {
        sink->stopped = true;
        return 0;
    }
    const size_t room = kBodyCap - sink->body.size();
    sink->body.append(data, std::min(n, room));
    if (sink->body.size() >= kBodyCap) {
        sink->stopped = true;
        return 0;
    }
    return n;
}

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\"'");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\"'");
    return s.substr(first, last - first + 1);
}

std::string charset_of(std::string_view content_type) {
    const std::string lower = text::ascii_lower(content_type);
    const auto at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::string_view rest = std::string_view(content_type).substr(at + 8);
    rest = rest.substr(0, rest.find(';'));
    return std::string(trim(rest));
}

}  // namespace

bool is_header_value(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

kestrel::Result<Response> send_blocking(const Request& request, const Limits& limits) {
    auto curl = kestrel::curl::make_easy();
    if (!curl) return kestrel::make_error("cannot create an HTTP client");
    std::unique_ptr<curl_slist, ListFree> headers;
    for (const auto& [name, value] : request.headers) {
        if (!is_header_value(value)) return kestrel::make_error(fmt::format("invalid value for header {}", name));
        curl_slist* next = curl_slist_append(headers.get(), fmt::format("{}: {}", name, value).c_str());
        if (!next) return kestrel::make_error("out of memory");
        (void)headers.release();
        headers.reset(next);
    }
    // An empty Expect keeps curl from waiting for "100 Continue" before a larger body; an empty Content-Type
    // keeps it from naming a form when the caller names no type.
    bool typed = false;
    for (const auto& h : request.headers) typed = typed || text::ascii_iequals(h.first, "Content-Type");
    for (const char* off : {"Expect:", typed ? nullptr : "Content-Type:"}) {
        if (!off) continue;
        curl_slist* next = curl_slist_append(headers.get(), off);
        if (!next) return kestrel::make_error("out of memory");
        (void)headers.release();
        headers.reset(next);
    }

    Sink sink;
    sink.curl = curl.get();
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(c);
    Response out;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.stopped)) {
        // An error answer whose body broke off is still that answer; anything earlier is a network error.
        if (out.status < 300)
            return kestrel::make_error(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
        out.body_read = false;
    }
    char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) out.content_type = type;
    if (out.status < 200 || out.status > 299) out.body = std::move(sink.body);
    return out;
}

kestrel::Task<kestrel::Result<Response>> send(Request request, Limits limits) {
    // A named callable: GCC 12 destroys a temporary passed by value to a coroutine twice.
    auto work = [request = std::move(request), limits] { return send_blocking(request, limits); };
    co_return co_await kestrel::run_blocking(std::move(work));
}

std::string_view reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

std::string status_text(long status) { return fmt::format("{} {}", status, reason_phrase(status)); }

std::string decode_body(std::string_view body, std::string_view content_type) {
    const std::string charset = charset_of(content_type);
    if (charset.empty() || text::ascii_iequals(charset, "utf-8") || text::ascii_iequals(charset, "utf8"))
        return text::utf8_lossy(body);
    UErrorCode err = U_ZERO_ERROR;
    const auto in_len = static_cast<int32_t>(body.size());
    const int32_t need = ucnv_convert("UTF-8", charset.c_str(), nullptr, 0, body.data(), in_len, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return text::utf8_lossy(body);  // a charset ICU lacks
    std::string out(static_cast<std::size_t>(need), '\0');
    err = U_ZERO_ERROR;
    const int32_t got = ucnv_convert("UTF-8", charset.c_str(), out.data(), need, body.data(), in_len, &err);
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return text::utf8_lossy(body);
    out.resize(static_cast<std::size_t>(got));
    return out;
}

}  // namespace talvoro::evidence_http
