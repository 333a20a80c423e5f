#pragma once
// The web interface's content-security policy.

#include <optional>
#include <string>
#include <string_view>

namespace talvoro {

struct PolicyOrigins {
    std::string service_origin;         // "https://api.talvoro.example"
    std::string object_storage_domain;  // its subdomains receive presigned uploads
    // The testing executable's test service; nothing in the shipped one.
    std::optional<std::string> extra_connect_origin;
};

// The policy text, directives joined by "; ", sources by single blanks.
std::string content_security_policy(const PolicyOrigins& origins);

// "scheme://host[:port]" of an http or https address whose host is a plain name or IPv4 address (lower case);
// nothing for anything else, so no text of the address can add sources or directives to a policy.
std::optional<std::string> web_origin(std::string_view url);

// web_origin(url) when its host is 127.0.0.1; nothing otherwise.
std::optional<std::string> loopback_origin(std::string_view url);

}  // namespace talvoro
