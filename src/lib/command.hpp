#pragma once
// How a command family declares its commands: the name, the body, and its parameters in declared order.
//
//   reg.add(command("store_jwt_token", &store_jwt_token,
//                   state, arg<std::string>("token"), arg<std::string>("interviewUuid"), arg<std::string>("email")));
//
// The body receives the decoded parameters in that order and answers a Reply:
//   kestrel::Task<Reply> store_jwt_token(std::shared_ptr<AppState> state, std::string token, std::string uuid,
//                                        std::string email);
// Parameters are decoded inside the command's own task, before the body runs; the first one that fails is the
// call's answer and the body does not run.

#include "args.hpp"
#include "json_value.hpp"

#include <kestrel/app_handle.hpp>
#include <kestrel/ipc.hpp>
#include <kestrel/result.hpp>
#include <kestrel/runtime.hpp>

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <optional>
#include <vector>

namespace talvoro {

struct AppState;
class LspManager;
class GenericLspManager;
struct WebSocketProxyState;

using Reply = kestrel::Result<JsonValue>;

namespace cmd {

// A JSON argument found under its camelCase key.
template <class T>
struct Arg {
    std::string_view key;
};
template <class T>
constexpr Arg<T> arg(std::string_view key) {
    return {key};
}

// Supplied by the framework; the page never sends these.
struct StateParam {};       // the managed AppState, as `state`
struct TsLspParam {};       // the managed LspManager, as `lspManager`
struct GenericLspParam {};  // the managed GenericLspManager, as `lspManager`
struct ProxyParam {};       // the managed WebSocketProxyState, as `proxyState`
struct AppParam {};         // the application handle
struct WindowParam {};      // the window of the calling webview
inline constexpr StateParam state{};
inline constexpr TsLspParam ts_lsp{};
inline constexpr GenericLspParam generic_lsp{};
inline constexpr ProxyParam proxy_state{};
inline constexpr AppParam app{};
inline constexpr WindowParam window{};

template <class P>
struct Decoded;
template <class T>
struct Decoded<Arg<T>> {
    using type = T;
};
template <>
struct Decoded<StateParam> {
    using type = std::shared_ptr<AppState>;
};
template <>
struct Decoded<TsLspParam> {
    using type = std::shared_ptr<LspManager>;
};
template <>
struct Decoded<GenericLspParam> {
    using type = std::shared_ptr<GenericLspManager>;
};
template <>
struct Decoded<ProxyParam> {
    using type = std::shared_ptr<WebSocketProxyState>;
};
template <>
struct Decoded<AppParam> {
    using type = kestrel::AppHandle;
};
template <>
struct Decoded<WindowParam> {
    using type = kestrel::WindowPtr;
};

// Error texts of argument decoding.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view message);
std::string missing_key(std::string_view command, std::string_view key);
std::string bytes_payload(std::string_view command, std::string_view key);
std::string state_not_managed(std::string_view field, std::string_view command);

// Takes one parameter from the invocation; the error is the call's whole answer text.
template <class T>
kestrel::Result<T> take(const kestrel::Invocation& inv, Arg<T> p) {
    const auto* obj = std::get_if<nlohmann::json>(&inv.payload);
    if (!obj) return kestrel::make_error(invalid_args(p.key, inv.command, bytes_payload(inv.command, p.key)));
    const nlohmann::json* found = nullptr;
    if (obj->is_object()) {
        auto it = obj->find(std::string(p.key));
        if (it != obj->end()) found = &*it;
    }
    constexpr bool optional = args::detail::is_optional<T>::value;
    if (!found) {
        if constexpr (optional) {
            return T{};
        } else {
            return kestrel::make_error(invalid_args(p.key, inv.command, missing_key(inv.command, p.key)));
        }
    }
    std::string_view raw;
    if (!inv.raw_json.empty()) raw = args::member_text(inv.raw_json, p.key).value_or("");
    auto r = args::decode<T>(*found, raw);
    if (!r) return kestrel::make_error(invalid_args(p.key, inv.command, r.message()));
    return r;
}
kestrel::Result<std::shared_ptr<AppState>> take(const kestrel::Invocation& inv, StateParam);
kestrel::Result<std::shared_ptr<LspManager>> take(const kestrel::Invocation& inv, TsLspParam);
kestrel::Result<std::shared_ptr<GenericLspManager>> take(const kestrel::Invocation& inv, GenericLspParam);
kestrel::Result<std::shared_ptr<WebSocketProxyState>> take(const kestrel::Invocation& inv, ProxyParam);
kestrel::Result<kestrel::AppHandle> take(const kestrel::Invocation& inv, AppParam);
kestrel::Result<kestrel::WindowPtr> take(const kestrel::Invocation& inv, WindowParam);

// Answers the responder with a body's reply.
void answer(kestrel::Responder& responder, Reply reply);
// Answers an exception escaping a body.
void answer_exception(kestrel::Responder& responder, std::string_view command, std::exception_ptr ep);

using Handler = std::function<kestrel::Task<void>(kestrel::Invocation)>;

struct Entry {
    std::string name;
    Handler handler;
};

namespace detail {
template <class Tuple, std::size_t... I>
bool all_ok(const Tuple& t, std::index_sequence<I...>) {
    return (std::get<I>(t).ok() && ...);
}
}  // namespace detail

// Builds a table entry: the handler decodes `params` in order inside the call's task, then runs `body` with them.
template <class Body, class... P>
Entry command(std::string name, Body body, P... params) {
    Handler h = [name, body, params...](kestrel::Invocation inv) -> kestrel::Task<void> {
        try {
            std::optional<std::string> failure;
            std::tuple<std::optional<typename Decoded<P>::type>...> values;
            auto take_one = [&](auto& slot, auto param) {
                if (failure) return;
                auto r = take(inv, param);
                if (!r) {
                    failure = r.message();
                    return;
                }
                slot.emplace(std::move(r).value());
            };
            std::apply([&](auto&... slots) { (take_one(slots, params), ...); }, values);
            if (failure) {
                inv.responder.reject(*failure);
                co_return;
            }
            Reply reply = co_await std::apply([&](auto&... slots) { return body(std::move(*slots)...); }, values);
            answer(inv.responder, std::move(reply));
        } catch (...) {
            answer_exception(inv.responder, inv.command, std::current_exception());
        }
    };
    return Entry{std::move(name), std::move(h)};
}

// A body for commands whose family is not built yet.
struct NotAvailable {
    std::string name;
    template <class... A>
    kestrel::Task<Reply> operator()(A&&...) const {
        co_return kestrel::make_error(fmt::format("{} is not available in this build", name));
    }
};

// The command table: an entry per name of the 107, kept in table order whatever order they are added in.
class Registry {
public:
    Registry();
    // Refuses, with std::logic_error, a name that is not one of the 107 and a name added twice: the family lists
    // and the not-available list must never drift apart unnoticed.
    void add(Entry entry);
    // Refuses, with std::logic_error, a table with a name that no entry serves.
    void require_complete() const;
    const Entry* find(std::string_view name) const;
    std::size_t size() const { return count_; }
    // The names added, in table order.
    std::vector<std::string> names() const;

private:
    std::vector<std::optional<Entry>> slots_;  // by table position
    std::size_t count_ = 0;
};

}  // namespace cmd
}  // namespace talvoro
