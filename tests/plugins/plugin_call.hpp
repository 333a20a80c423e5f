#pragma once
// Calls a plugin command as the framework would, and waits for its answer.

#include "support/fake_app.hpp"

#include <kestrel/plugin.hpp>

#include <chrono>
#include <future>
#include <string>

namespace talvoro::testing {

struct PluginAnswer {
    bool ok = false;
    std::string text;                         // JSON text when ok, the error text otherwise
    std::size_t channel_messages_before = 0;  // what the fake's channels had received when the answer came
    nlohmann::json value() const { return nlohmann::json::parse(text); }
};

inline PluginAnswer call_plugin(const kestrel::Plugin& plugin, const std::shared_ptr<FakeApp>& fake,
                                const std::string& command, const nlohmann::json& args = nlohmann::json::object(),
                                std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto promise = std::make_shared<std::promise<PluginAnswer>>();
    auto future = promise->get_future();
    kestrel::Invocation inv;
    inv.command = command;
    inv.payload = args;
    inv.raw_json = args.dump();
    inv.app = kestrel::AppHandle(fake);
    inv.window_label = "main";
    inv.page_url = "kestrel://localhost/index.html";
    inv.responder =
        kestrel::Responder("plugin:" + plugin.key + "|" + command, [promise, fake](bool ok, std::string text) {
            promise->set_value(PluginAnswer{ok, std::move(text), fake->channel_messages().size()});
        });
    if (!plugin.handle(inv)) {
        inv.responder.reject("<not found>");
        return PluginAnswer{false, "<not found>"};
    }
    if (future.wait_for(timeout) != std::future_status::ready) return PluginAnswer{false, "<no answer in time>"};
    return future.get();
}

// What a page-side Channel turns into as an argument.
inline std::string channel_arg(std::uint64_t id) { return "__kestrel_channel__:" + std::to_string(id); }

}  // namespace talvoro::testing
