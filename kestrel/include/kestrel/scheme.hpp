#pragma once
// Custom URI schemes: a handler gets the request and answers once, from any thread.

#include <kestrel/ipc.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
    std::string uri;
    std::string method;
    Headers headers;
    // Address of the page whose webview made the request, and whether the framework counts it as local.
    std::string page_url;
    bool page_is_local = false;
};

struct SchemeResponse {
    int status = 200;
    Headers headers;  // sent in this order
    Bytes body;
};

class SchemeResponder {
public:
    using Deliver = std::function<void(SchemeResponse)>;
    explicit SchemeResponder(Deliver deliver) : deliver_(std::make_shared<Deliver>(std::move(deliver))) {}
    // Any thread; only the first answer counts.
    void respond(SchemeResponse response) const {
        if (auto d = std::exchange(*deliver_, nullptr)) d(std::move(response));
    }

private:
    std::shared_ptr<Deliver> deliver_;
};

using SchemeHandler = std::function<void(const SchemeRequest&, SchemeResponder)>;

struct SchemeOptions {
    bool secure = true;        // treated like https for mixed-content rules
    bool cors_enabled = true;  // pages may read its answers into a canvas
};

}  // namespace kestrel
