#include "command.hpp"

#include "dispatcher.hpp"

#include "lsp/managers.hpp"
#include "lsp/websocket_proxy.hpp"
#include "state/app_state.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>
#include <unordered_map>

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
    const std::string failure = fmt::format("command {} failed: {}", command, what);
    spdlog::error("{}", failure);
    responder.reject(kestrel::internal_error(failure));
}

namespace {

// Table position of each name.
const std::unordered_map<std::string_view, std::size_t>& table_positions() {
    static const auto positions = [] {
        std::unordered_map<std::string_view, std::size_t> m;
        for (std::size_t i = 0; i < kCommandNames.size(); ++i) m.emplace(kCommandNames[i], i);
        return m;
    }();
    return positions;
}

}  // namespace

Registry::Registry() : slots_(kCommandNames.size()) {}

void Registry::add(Entry entry) {
    const auto& positions = table_positions();
    auto at = positions.find(entry.name);
    if (at == positions.end())
        throw std::logic_error(
            fmt::format("command table: `{}` is not one of its {} names", entry.name, kCommandNames.size()));
    auto& slot = slots_[at->second];
    if (slot) throw std::logic_error(fmt::format("command table: `{}` is registered twice", entry.name));
    slot.emplace(std::move(entry));
    ++count_;
}

void Registry::require_complete() const {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i]) throw std::logic_error(fmt::format("command table: `{}` has no handler", kCommandNames[i]));
    }
}

const Entry* Registry::find(std::string_view name) const {
    const auto& positions = table_positions();
    auto at = positions.find(name);
    if (at == positions.end() || !slots_[at->second]) return nullptr;
    return &*slots_[at->second];
}

std::vector<std::string> Registry::names() const {
    std::vector<std::string> out;
    for (const auto& slot : slots_) {
        if (slot) out.push_back(slot->name);
    }
    return out;
}

}  // namespace talvoro::cmd
