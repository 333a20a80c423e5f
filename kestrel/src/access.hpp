#pragma once
// Who may call what: pages are classified from the address WebKit reports for the calling view, never from
// anything the page sends.

#include <kestrel/app.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kestrel::detail {

struct Origin {
    std::string scheme;  // lower case
    std::string host;    // lower case
    int port = -1;       // the scheme's default port filled in; -1 when it has none
    std::string path;

    bool same_origin(const Origin& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
};

std::optional<Origin> parse_origin(std::string_view url);

class AccessPolicy {
public:
    AccessPolicy() = default;
    AccessPolicy(std::string app_scheme, std::set<std::string> custom_schemes, std::string dev_url,
                 Capabilities capabilities);

    // The app's own scheme on host localhost, a registered custom scheme, or under the development address.
    bool is_local(std::string_view page_url) const;

    // The app's own scheme on host localhost, under the development address, or about:blank and about:srcdoc.
    // Registered custom schemes serve resources, not pages to navigate to.
    bool may_navigate(std::string_view url) const;

    // Empty when the call may run; otherwise the refusal the page gets.
    std::optional<std::string> check(const std::string& command, std::string_view page_url,
                                     std::string_view window_label) const;

private:
    bool remote_origin_matches(std::string_view page_url) const;
    bool under_dev_url(const Origin& o) const;
    bool window_matches(std::string_view label) const;

    std::string app_scheme_;
    std::set<std::string> custom_schemes_;
    std::optional<Origin> dev_;
    Capabilities caps_;
    std::vector<Origin> remote_origins_;
};

}  // namespace kestrel::detail
