#pragma once
// One editor connection to the proxy: the WebSocket handshake (which refuses web pages of other origins), the
// message loop that hands each text message to the session's router, and the sender task that writes the
// outgoing queue to the WebSocket.

#include "lsp/outgoing_queue.hpp"
#include "lsp/proxy_connection.hpp"

#include <kestrel/result.hpp>
#include <kestrel/runtime.hpp>

#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <string_view>

namespace talvoro::lsp {

#ifdef TALVORO_DEV_BUILD
inline constexpr bool kDevelopmentBuild = true;
#else
inline constexpr bool kDevelopmentBuild = false;
#endif

// Whether a handshake with this `Origin` header may go on: the app's own page, in a development build also the
// development server's page; any other value refused. None (no header: not a browser) is accepted.
bool origin_allowed(std::optional<std::string_view> origin, bool development_build = kDevelopmentBuild);

// The task of one accepted connection (not yet upgraded), started on the socket's executor, which runs its
// handlers one at a time (the sender task shares the WebSocket); writes
// "Connection error: {}" when the session ends with an error.
kestrel::Task<void> run_client_session(boost::asio::ip::tcp::socket socket, ConnectionMapPtr map);

// The session itself: success after a close message, an error for a refused or failed handshake or a failed
// read.
kestrel::Task<kestrel::Result<void>> handle_client_connection(boost::asio::ip::tcp::socket socket,
                                                              ConnectionMapPtr map);

}  // namespace talvoro::lsp
