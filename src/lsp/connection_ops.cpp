// ensure_language_server, send_to_server and send_or_hold: what the client sessions ask of the map.

#include "lsp/launch_config.hpp"
#include "lsp/proxy_connection.hpp"
#include "lsp/server_tasks.hpp"
#include "lsp/workspace.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

namespace talvoro::lsp {

namespace {

void out(const std::string& line) { kestrel::progress_out("[WebSocket LSP Proxy] " + line); }

struct Started {
    std::unique_ptr<ChildProcess> child;
    std::optional<std::string> workspace;
};

// Blocks on the file system and the process start: runs on the blocking pool.
kestrel::Result<Started> start_process(const std::string& language) {
    out(fmt::format("🚀 Starting {} language server", language));
    out(fmt::format("📋 Getting configuration for {}", language));
    auto config = resolve_server_config(language);
    if (!config) return config.error();
    const ProxyServerConfig& c = *config;
    out(fmt::format("📋 Config for {}: command={}, args={}", language, c.command, quote_list(c.args)));

    Started s;
    s.workspace = prepare_workspace(language);

    SpawnRequest request{c.command, c.args, c.working_dir, c.env};
    if (c.working_dir) out("Setting working directory: " + *c.working_dir);
    out(fmt::format("🔧 Spawning process: {} {}", c.command, quote_list(c.args)));
    auto child = ChildProcess::spawn(request, kestrel::Runtime::get().executor());
    if (!child) {
        std::string text = fmt::format("Failed to spawn {} language server: {} (command: {} {})", language,
                                       child.message(), c.command, quote_list(c.args));
        kestrel::progress_err("[WebSocket LSP Proxy] ❌ " + text);
        return kestrel::make_error(std::move(text));
    }
    out(fmt::format("✅ {} language server process spawned successfully", language));
    s.child = std::move(*child);
    return s;
}

// Clears the start-in-progress mark and wakes those waiting for it, however the start ends.
struct StartMark {
    std::mutex& mutex;
    std::unordered_map<std::string, std::shared_ptr<Completion<kestrel::Result<void>>>>& starting;
    std::string language;
    std::shared_ptr<Completion<kestrel::Result<void>>> done;
    kestrel::Result<void> outcome = kestrel::make_error("the start was abandoned");

    ~StartMark() {
        {
            std::lock_guard lock(mutex);
            auto it = starting.find(language);
            if (it != starting.end() && it->second == done) starting.erase(it);
        }
        done->set(outcome);
    }
};

}  // namespace

struct ConnectionMapInternals {
    using StartDone = ConnectionMap::StartDone;
    static std::mutex& mutex(ConnectionMap& m) { return m.mutex_; }
    static auto& records(ConnectionMap& m) { return m.records_; }
    static auto& starting(ConnectionMap& m) { return m.starting_; }
};

namespace {

using Internals = ConnectionMapInternals;

using Subscribed = kestrel::Result<std::shared_ptr<ProxyConnection>>;

// The start itself, for the one caller that marked it in progress.
kestrel::Task<Subscribed> start_language_server(std::string language, ConnectionMapPtr map, ClientSender client,
                                                Internals::StartDone mine) {
    auto& rt = kestrel::Runtime::get();
    StartMark mark{Internals::mutex(*map), Internals::starting(*map), language, mine};
    auto start = [language] { return start_process(language); };
    auto started = co_await kestrel::run_blocking(std::move(start));
    if (!started) {
        mark.outcome = started.error();
        co_return started.error();
    }
    auto child = std::move(started->child);
    auto in = child->take_stdin();
    if (!in) {
        mark.outcome = kestrel::make_error("Failed to get stdin");
        co_return mark.outcome.error();
    }
    auto stdout_pipe = child->take_stdout();
    if (!stdout_pipe) {
        mark.outcome = kestrel::make_error("Failed to get stdout");
        co_return mark.outcome.error();
    }
    if (auto err = child->take_stderr()) rt.spawn(stderr_reader(std::move(*err), language));

    const ConnectionOptions& options = map->options();
    auto output = std::make_unique<ServerOutput>(std::move(*stdout_pipe), language);
    BroadcastSender<std::string> tx(options.broadcast_room);
    auto input = std::make_shared<ServerInput>(std::move(*in), options.max_queued_input);
    auto record = std::make_shared<ProxyConnection>(language, started->workspace, std::move(child), input, tx);

    std::shared_ptr<ProxyConnection> replaced;
    auto receiver = record->subscribe();
    {
        std::lock_guard lock(Internals::mutex(*map));
        auto& slot = Internals::records(*map)[language];
        replaced = std::exchange(slot, record);
    }
    if (replaced) replaced->stop();
    mark.outcome = kestrel::success();

    rt.spawn(forward_to_client(std::move(receiver), std::move(client), Subscriber::First));
    rt.spawn(stdout_reader(std::move(output), language, record, std::move(tx), options));
    out(fmt::format("{} language server started", language));
    co_return record;
}

}  // namespace

kestrel::Task<kestrel::Result<void>> ensure_language_server(std::string language, ConnectionMapPtr map,
                                                            ClientSender client) {
    auto r = co_await ensure_subscribed(std::move(language), std::move(map), std::move(client));
    if (!r) co_return r.error();
    co_return kestrel::success();
}

kestrel::Task<Subscribed> ensure_subscribed(std::string language, ConnectionMapPtr map, ClientSender client) {
    auto& rt = kestrel::Runtime::get();
    Internals::StartDone mine;
    for (;;) {
        Internals::StartDone theirs;
        std::shared_ptr<ProxyConnection> gone;
        {
            std::lock_guard lock(Internals::mutex(*map));
            if (auto it = Internals::records(*map).find(language); it != Internals::records(*map).end()) {
                auto status = it->second->try_wait();
                if (status && !*status) {
                    out(fmt::format("✅ {} language server already running, subscribing client", language));
                    rt.spawn(forward_to_client(it->second->subscribe(), std::move(client), Subscriber::Later));
                    co_return it->second;
                }
                if (status) {
                    out(fmt::format("⚠️ {} server exited with status: {}", language, **status));
                } else {
                    out(fmt::format("⚠️ Error checking {} server status: {}", language, status.message()));
                }
                gone = std::move(it->second);
                Internals::records(*map).erase(it);
            }
            // One start per language at a time: a later caller waits for it and then subscribes.
            if (auto it = Internals::starting(*map).find(language); it != Internals::starting(*map).end()) {
                theirs = it->second;
            } else {
                mine = std::make_shared<Completion<kestrel::Result<void>>>();
                Internals::starting(*map).emplace(language, mine);
            }
        }
        if (gone) gone->stop();
        if (!theirs) break;
        auto outcome = co_await theirs->wait();
        if (!outcome) co_return outcome.error();
    }

    co_return co_await start_language_server(std::move(language), std::move(map), std::move(client), std::move(mine));
}

kestrel::Task<kestrel::Result<void>> send_to_server(ConnectionMapPtr map, std::string language, std::string text) {
    std::string frame = frame_message(text);
    out(fmt::format("Sending to {}: {}", language, text));
    auto record = map->find(language);
    if (!record) co_return kestrel::make_error("No connection found for language: " + language);
    auto ticket = record->write_frame(std::move(frame));
    record.reset();
    co_return co_await await_server_write(std::move(language), std::move(ticket), map->options().write_time_limit);
}

kestrel::Task<kestrel::Result<void>> send_to_connection(std::shared_ptr<ProxyConnection> record, std::string text,
                                                        std::chrono::milliseconds write_time_limit) {
    out(fmt::format("Sending to {}: {}", record->language(), text));
    std::string language = record->language();
    auto ticket = record->write_frame(frame_message(text));
    record.reset();
    co_return co_await await_server_write(std::move(language), std::move(ticket), write_time_limit);
}

kestrel::Task<SendOrHold> send_or_hold(ConnectionMapPtr map, std::string language, std::string text) {
    auto record = map->find(language);
    if (!record)
        co_return SendOrHold{SendOrHold::Kind::NoConnection, {}, "No connection found for language: " + language};
    WriteTicket ticket;
    if (auto held = record->send_or_hold(std::move(text), ticket))
        co_return SendOrHold{SendOrHold::Kind::Held, *held, {}};
    record.reset();
    auto r = co_await await_server_write(language, std::move(ticket), map->options().write_time_limit);
    if (!r) co_return SendOrHold{SendOrHold::Kind::Failed, {}, r.message()};
    co_return SendOrHold{SendOrHold::Kind::Sent, {}, {}};
}

}  // namespace talvoro::lsp
