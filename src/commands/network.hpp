#pragma once
// Connectivity probes: any address the page names, and the interview service's health endpoint.

#include "lib/command.hpp"

#include <chrono>
#include <string>

namespace talvoro {

void register_network(cmd::Registry& reg);

namespace network {

inline constexpr std::chrono::seconds kEndpointTimeout{10};
inline constexpr std::chrono::seconds kHealthTimeout{5};

kestrel::Task<Reply> test_api_endpoint(std::string endpoint);
kestrel::Task<Reply> check_connectivity();

// check_connectivity against another base address, with another time-out.
kestrel::Task<Reply> check_connectivity_of(std::string base_url, std::chrono::milliseconds timeout);

}  // namespace network
}  // namespace talvoro
