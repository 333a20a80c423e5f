#include "config/policy.hpp"

#include <cctype>

namespace talvoro {

std::string content_security_policy(const PolicyOrigins& o) {
    // connect-src names the language-server WebSocket's host rather than bare ws: and wss:, which by the
    // policy's scheme matching would admit every http and https address. data: serves the network monitor's
    // probe, an inline image that carries nothing off the machine.
    std::string connect = "connect-src 'self' " + o.service_origin + " https://*." + o.object_storage_domain +
                          " ws://127.0.0.1:* ipc: preview: http://preview.localhost data:";
    if (o.extra_connect_origin) connect += " " + *o.extra_connect_origin;
    return "default-src 'self'; "
           "script-src 'self' 'unsafe-inline'; "
           "style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: https: preview: http://preview.localhost; " +
           connect +
           "; "
           "media-src 'self' preview: http://preview.localhost";
}

std::optional<std::string> web_origin(std::string_view url) {
    std::string scheme;
    if (url.size() >= 7 && (url.substr(0, 7) == "http://")) {
        scheme = "http";
    } else if (url.size() >= 8 && url.substr(0, 8) == "https://") {
        scheme = "https";
    } else {
        return std::nullopt;
    }
    std::string_view rest = url.substr(scheme.size() + 3);
    std::size_t i = 0;
    std::string host;
    while (i < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[i])) || rest[i] == '.' || rest[i] == '-')) {
        host.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(rest[i]))));
        ++i;
    }
    if (host.empty() || host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos) {
        return std::nullopt;
    }
    std::string port;
    if (i < rest.size() && rest[i] == ':') {
        ++i;
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])) && port.size() < 6)
            port.push_back(rest[i++]);
        if (port.empty() || port.size() > 5 || std::stoul(port) > 65535) return std::nullopt;
    }
    if (i < rest.size() && rest[i] != '/' && rest[i] != '?' && rest[i] != '#') return std::nullopt;
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::optional<std::string> loopback_origin(std::string_view url) {
    auto origin = web_origin(url);
    if (!origin) return std::nullopt;
    auto host_start = origin->find("://") + 3;
    auto host = origin->substr(host_start, origin->find(':', host_start) - host_start);
    if (host != "127.0.0.1") return std::nullopt;
    return origin;
}

}  // namespace talvoro
