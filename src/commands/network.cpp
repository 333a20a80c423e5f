#include "network.hpp"

#include "services/http_probe/http_probe.hpp"
#include "services/service_address/service_address.hpp"
#include "state/time.hpp"

namespace talvoro {

namespace network {

kestrel::Task<Reply> test_api_endpoint(std::string endpoint) {
    auto reached = co_await http_probe::probe(endpoint, kEndpointTimeout);
    ordered_json out;
    out["endpoint"] = std::move(endpoint);
    out["is_reachable"] = reached.has_value();
    out["response_time_ms"] = reached ? ordered_json(reached->elapsed_ms) : ordered_json(nullptr);
    out["status_code"] = reached ? ordered_json(reached->status) : ordered_json(nullptr);
    co_return JsonValue(out);
}

kestrel::Task<Reply> check_connectivity_of(std::string base_url, std::chrono::milliseconds timeout) {
    auto reached = co_await http_probe::probe(base_url + "/health", timeout);
    ordered_json out;
    out["is_connected"] = reached.has_value();
    out["latency_ms"] = reached ? ordered_json(reached->elapsed_ms) : ordered_json(nullptr);
    out["last_check"] = format_rfc3339(utc_now());
    co_return JsonValue(out);
}

kestrel::Task<Reply> check_connectivity() {
    co_return co_await check_connectivity_of(service_base_url(), kHealthTimeout);
}

}  // namespace network

void register_network(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(command("check_connectivity", &network::check_connectivity));
    reg.add(command("test_api_endpoint", &network::test_api_endpoint, arg<std::string>("endpoint")));
}

}  // namespace talvoro
