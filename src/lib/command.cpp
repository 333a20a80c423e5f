#include "command.hpp"

#include "lsp/managers.hpp"
#include "lsp/websocket_proxy.hpp"
#include "state/app_state.hpp"

#include <spdlog/spdlog.h>

namespace talvoro::cmd {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view message) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}
std::string missing_key(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}
std::string bytes_payload(std::string_view command, std::string_view key) {
    return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}
std::string state_not_managed(std::string_view field, std::string_view command) {
    return fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", field,
        command);
}

namespace {
template <class T>
kestrel::Result<std::shared_ptr<T>> managed(const kestrel::Invocation& inv, std::string_view field) {
    std::shared_ptr<T> p;
    if (inv.app) p = inv.app.state<T>();
    if (!p) return kestrel::make_error(state_not_managed(field, inv.command));
    return p;
}
}  // namespace

kestrel::Result<std::shared_ptr<AppState>> take(const kestrel::Invocation& inv, StateParam) {
    return managed<AppState>(inv, "state");
}
kestrel::Result<std::shared_ptr<LspManager>> take(const kestrel::Invocation& inv, TsLspParam) {
    return managed<LspManager>(inv, "lspManager");
}
kestrel::Result<std::shared_ptr<GenericLspManager>> take(const kestrel::Invocation& inv, GenericLspParam) {
    return managed<GenericLspManager>(inv, "lspManager");
}
kestrel::Result<std::shared_ptr<WebSocketProxyState>> take(const kestrel::Invocation& inv, ProxyParam) {
    return managed<WebSocketProxyState>(inv, "proxyState");
}
kestrel::Result<kestrel::AppHandle> take(const kestrel::Invocation& inv, AppParam) {
    if (!inv.app) return kestrel::make_error(fmt::format("command {} has no application handle", inv.command));
    return inv.app;
}
kestrel::Result<kestrel::WindowPtr> take(const kestrel::Invocation& inv, WindowParam) {
    kestrel::WindowPtr w;
    if (inv.app) w = inv.app.get_window(inv.window_label);
    if (!w) return kestrel::make_error(fmt::format("command {} could not find the calling window", inv.command));
    return w;
}

void answer(kestrel::Responder& responder, Reply reply) {
    if (reply.ok()) {
        responder.resolve_text(std::move(reply).value().text());
    } else {
        responder.reject(reply.message());
    }
}

void answer_exception(kestrel::Responder& responder, std::string_view command, std::exception_ptr ep) {
    std::string what = "unknown error";
    try {
        std::rethrow_exception(ep);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    spdlog::error("command {} failed: {}", command, what);
    responder.reject(fmt::format("Internal error in {}: {}", command, what));
}

void Registry::add(Entry entry) {
    if (index_.count(entry.name)) return;  // the first registration of a name wins
    index_.emplace(entry.name, entries_.size());
    entries_.push_back(std::move(entry));
}

const Entry* Registry::find(std::string_view name) const {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &entries_[it->second];
}

std::vector<std::string> Registry::names() const {
    std::vector<std::string> out;
    for (auto& e : entries_) out.push_back(e.name);
    return out;
}

}  // namespace talvoro::cmd
