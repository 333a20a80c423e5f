#pragma once
// libcurl's process-wide set-up, done once whichever client comes first, and an owning handle for one transfer.
// Header only: programs that make no HTTP requests do not link libcurl.

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kestrel::curl {

struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;

// Any thread. curl_global_init is not thread-safe itself; every client calls this before its first handle.
inline void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A new transfer handle (null when libcurl cannot make one), after the global set-up.
inline Easy make_easy() {
    global_init();
    return Easy(curl_easy_init());
}

}  // namespace kestrel::curl
