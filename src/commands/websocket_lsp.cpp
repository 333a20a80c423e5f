#include "websocket_lsp.hpp"

#include "state/time.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

namespace talvoro {

namespace websocket_lsp {

namespace {

void out(const std::string& line) { kestrel::progress_out("[WebSocket LSP Command] " + line); }
void err(const std::string& line) { kestrel::progress_err("[WebSocket LSP Command] " + line); }

// ProxyEndpoint: {port, url}, in this order.
json endpoint(const WebSocketLspProxy& proxy) { return json{{"port", proxy.port()}, {"url", proxy.url()}}; }

}  // namespace

lsp::LspCommandResponse start_proxy(WebSocketProxyState& slot, const Starter& start) {
    out("🚀 === STARTING WEBSOCKET PROXY SERVER ===");
    // Held until the answer is built, the bind included: concurrent starts run one after the other.
    std::lock_guard lock(*slot.mutex);
    out("🔒 Acquired proxy state lock");
    if (const auto& running = *slot.proxy) {
        out("♻️ Proxy already running, returning existing instance");
        out("✅ Existing proxy URL: " + running->url());
        return lsp::LspCommandResponse::ok("WebSocket proxy already running", endpoint(*running));
    }
    out("🔧 Creating new WebSocket proxy...");
    ProxyStart started = start();
    if (auto* failed = std::get_if<ProxyStartError>(&started)) {
        std::string text = "Failed to start WebSocket proxy: " + failed->text;
        err("❌ " + text);
        err("Error details: " + failed->details);
        return lsp::LspCommandResponse::failed(std::move(text));
    }
    auto& proxy = std::get<std::unique_ptr<WebSocketLspProxy>>(started);
    out(fmt::format("✅ Proxy created successfully on port {}", proxy->port()));
    out("🌐 Proxy URL: " + proxy->url());
    auto answer =
        lsp::LspCommandResponse::ok(fmt::format("WebSocket proxy started on port {}", proxy->port()), endpoint(*proxy));
    *slot.proxy = std::move(proxy);
    out("🎉 WebSocket proxy ready!");
    return answer;
}

lsp::LspCommandResponse stop_proxy(WebSocketProxyState& slot) {
    out("Stopping WebSocket proxy server...");
    std::lock_guard lock(*slot.mutex);
    auto proxy = std::move(*slot.proxy);
    if (!proxy) return lsp::LspCommandResponse::ok("WebSocket proxy was not running");
    proxy->stop_all_connections();
    // Its listener keeps accepting: the page keeps the URL it was given.
    proxy.reset();
    return lsp::LspCommandResponse::ok("WebSocket proxy stopped successfully");
}

lsp::LspCommandResponse proxy_status(WebSocketProxyState& slot) {
    std::lock_guard lock(*slot.mutex);
    json data;
    data["running"] = static_cast<bool>(*slot.proxy);
    if (const auto& proxy = *slot.proxy) {
        data["port"] = proxy->port();
        data["url"] = proxy->url();
    }
    return lsp::LspCommandResponse::ok("WebSocket proxy status retrieved", std::move(data));
}

lsp::LspCommandResponse ping_proxy(WebSocketProxyState& slot) {
    bool healthy = false;
    {
        std::lock_guard lock(*slot.mutex);
        healthy = static_cast<bool>(*slot.proxy);
    }
    json data;
    data["healthy"] = healthy;
    data["timestamp"] = now_unix_millis();
    return lsp::LspCommandResponse::ok(healthy ? "Proxy is healthy" : "Proxy is not running", std::move(data));
}

kestrel::Task<Reply> start_lsp_websocket_proxy(std::shared_ptr<WebSocketProxyState> proxy_state, kestrel::AppHandle) {
    co_return JsonValue(lsp::to_json(start_proxy(*proxy_state, [] { return start_websocket_lsp_proxy(); })));
}

kestrel::Task<Reply> stop_lsp_websocket_proxy(std::shared_ptr<WebSocketProxyState> proxy_state) {
    co_return JsonValue(lsp::to_json(stop_proxy(*proxy_state)));
}

kestrel::Task<Reply> get_lsp_websocket_status(std::shared_ptr<WebSocketProxyState> proxy_state) {
    co_return JsonValue(lsp::to_json(proxy_status(*proxy_state)));
}

kestrel::Task<Reply> ping_lsp_websocket_proxy(std::shared_ptr<WebSocketProxyState> proxy_state) {
    co_return JsonValue(lsp::to_json(ping_proxy(*proxy_state)));
}

}  // namespace websocket_lsp

void register_websocket_lsp(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(command("start_lsp_websocket_proxy", &websocket_lsp::start_lsp_websocket_proxy, proxy_state, app));
    reg.add(command("stop_lsp_websocket_proxy", &websocket_lsp::stop_lsp_websocket_proxy, proxy_state));
    reg.add(command("get_lsp_websocket_status", &websocket_lsp::get_lsp_websocket_status, proxy_state));
    reg.add(command("ping_lsp_websocket_proxy", &websocket_lsp::ping_lsp_websocket_proxy, proxy_state));
}

}  // namespace talvoro
