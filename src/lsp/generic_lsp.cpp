#include "lsp/generic_lsp.hpp"

#include "lsp/generic_lsp_reader.hpp"
#include "lsp/launch_config.hpp"
#include "lsp/protocol.hpp"
#include "lsp/server_tasks.hpp"
#include "lsp/typescript_launch.hpp"
#include "lib/text.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

namespace talvoro {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kTag = "[Generic LSP] ";
// How long a stop lets the shutdown and exit messages go out before the process is killed.
constexpr std::chrono::milliseconds kStopWriteLimit{500};

void out(const std::string& line) { kestrel::progress_out(kTag + line); }

json initialize_request() {
    const json formats = json::array({"markdown", "plaintext"});
    json text_document;
    text_document["completion"] = {{"completionItem", {{"documentationFormat", formats}, {"snippetSupport", true}}}};
    text_document["hover"] = {{"contentFormat", formats}};
    text_document["signatureHelp"] = {{"signatureInformation", {{"documentationFormat", formats}}}};
    json params;
    params["capabilities"] = {{"textDocument", text_document}};
    params["clientInfo"] = {{"name", "Talvoro"}, {"version", "1.0.0"}};
    params["processId"] = static_cast<std::int64_t>(::getpid());
    return {{"id", 1}, {"jsonrpc", "2.0"}, {"method", "initialize"}, {"params", params}};
}

// Queues one frame for the server and waits, with the manager's limit, until it is written.
kestrel::Task<kestrel::Result<void>> write_frame(lsp::ServerInput& input, std::string frame,
                                                 std::chrono::milliseconds limit) {
    auto ticket = input.enqueue(std::move(frame));
    auto written = co_await ticket->wait_for(limit);
    if (!written) {
        co_return kestrel::make_error(
            fmt::format("timed out after {} ms (the server is not reading its input)", limit.count()));
    }
    co_return *written;
}

// The send's steps on an entry the caller has under the table's lock.
kestrel::Task<kestrel::Result<void>> send_to_entry(const GenericLspManager& manager, lsp::LanguageServerEntry& entry,
                                                   const std::string& message) {
    auto written = co_await write_frame(*entry.input, lsp::frame_message(message), manager.options.write_time_limit);
    if (!written) {
        co_return kestrel::make_error(
            fmt::format("Failed to write to {} server: {}", entry.language, written.message()));
    }
    out(fmt::format("Sent message to {} server: {}", entry.language, message));
    co_return kestrel::success();
}

void end_server(lsp::LanguageServerEntry& entry) {
    entry.child->kill();
    entry.input->close();
}

std::optional<fs::path> current_exe_dir() { return lsp::LaunchContext::current().exe_dir; }

}  // namespace

namespace lsp {

std::string status_text(const ServerStatus& s) {
    switch (s.kind) {
        case ServerStatus::Kind::Starting: return "starting";
        case ServerStatus::Kind::Ready: return "ready";
        case ServerStatus::Kind::Error: return "error: " + s.message;
        case ServerStatus::Kind::Stopped: return "stopped";
    }
    return "stopped";
}

ServerStatus StatusCell::get() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void StatusCell::set(ServerStatus s) {
    std::lock_guard lock(mutex_);
    status_ = std::move(s);
}

void StatusCell::settle(ServerStatus s) {
    std::lock_guard lock(mutex_);
    if (status_.kind == ServerStatus::Kind::Starting) status_ = std::move(s);
}

kestrel::Result<void> emit_lsp_server_ready(const kestrel::AppHandle& app, const std::string& language) {
    if (!app) return kestrel::make_error("no application");
    return app.emit("lsp-server-ready", language);
}

}  // namespace lsp

GenericLspManager::GenericLspManager(lsp::GenericLspOptions opts) : options(std::move(opts)) {}

GenericLspManager::~GenericLspManager() {
    kestrel::progress_out("[Generic LSP] GenericLspManager dropping, cleaning up resources");
}

void GenericLspManager::set_app_handle(const kestrel::AppHandle& app) {
    std::lock_guard lock(app_handle->mutex);
    app_handle->value = lsp::AppLink(app);
}

std::optional<kestrel::AppHandle> GenericLspManager::app() const {
    std::lock_guard lock(app_handle->mutex);
    return app_handle->value.lock();
}

std::map<std::string, lsp::LanguageServerConfig> GenericLspManager::config_table() const {
    std::lock_guard lock(configs->mutex);
    return configs->value;
}

void configure_generic_lsp_servers(GenericLspManager& manager) {
    auto app = manager.app();
    std::map<std::string, lsp::LanguageServerConfig> table;
    const auto exe_dir = manager.options.exe_dir ? manager.options.exe_dir() : current_exe_dir();
    if (!app) {
        out("No app handle available, using system binaries");
        table["go"] = {"gopls", {}, std::nullopt, {}};
        table["rust"] = {"rust-analyzer", {}, std::nullopt, {}};
    } else {
        std::vector<fs::path> folders;
        for (const fs::path& f : {app->core().resource_dir(), app->core().local_data_dir()})
            if (!f.empty()) folders.push_back(f);
        if (exe_dir) folders.push_back(*exe_dir);
        auto find = [&](const char* name) -> std::optional<std::string> {
            for (const auto& f : folders) {
                std::error_code ec;
                if (fs::exists(f / name, ec)) return text::utf8_lossy((f / name).string());
            }
            return std::nullopt;
        };
        if (auto p = find("gopls")) {
            table["go"] = {*p, {}, std::nullopt, {}};
            out("Configured Go with bundled binary: " + *p);
        } else {
            table["go"] = {"gopls", {}, std::nullopt, {}};
            out("Using system gopls (bundled not found)");
        }
        if (auto p = find("rust-analyzer")) {
            table["rust"] = {*p, {}, std::nullopt, {}};
            out("Configured Rust with bundled binary: " + *p);
        } else {
            table["rust"] = {"rust-analyzer", {}, std::nullopt, {}};
            out("Using system rust-analyzer (bundled not found)");
        }
    }
    // The installed copy, or one npx finds installed; never one npx would fetch.
    const lsp::SpawnRequest ts = lsp::typescript_launch(exe_dir).serve;
    table["typescript"] = {ts.program, ts.args, ts.working_dir, ts.env};
    table["javascript"] = table["typescript"];
    std::lock_guard lock(manager.configs->mutex);
    manager.configs->value = std::move(table);
}

kestrel::Task<void> generic_lsp_setup_task(kestrel::AppHandle app) {
    auto manager = app.state<GenericLspManager>();
    if (!manager) co_return;
    manager->set_app_handle(app);
    configure_generic_lsp_servers(*manager);
}

kestrel::Task<kestrel::Result<void>> start_generic_lsp_server(std::shared_ptr<GenericLspManager> manager,
                                                              std::string language) {
    auto table = co_await manager->server_table->lock();
    if (auto it = table->find(language); it != table->end()) {
        auto status = it->second.child->try_wait();
        if (!status || !*status) {
            out(fmt::format("{} server already running, skipping startup", language));
            co_return kestrel::success();
        }
        // It has gone: reaped, and started again below instead of answering for a dead process.
        out(fmt::format("{} server has exited ({}), starting it again", language, **status));
        end_server(it->second);
        table->erase(it);
    }

    bool empty;
    {
        std::lock_guard lock(manager->configs->mutex);
        empty = manager->configs->value.empty();
    }
    if (empty && manager->app()) configure_generic_lsp_servers(*manager);
    std::optional<lsp::LanguageServerConfig> config;
    {
        std::lock_guard lock(manager->configs->mutex);
        auto it = manager->configs->value.find(language);
        if (it != manager->configs->value.end()) config = it->second;
    }
    if (!config) co_return kestrel::make_error("No configuration found for language: " + language);

    out(fmt::format("Starting {} language server with command: {}", language, config->command));
    out("Command args: " + lsp::quote_list(config->args));
    auto& rt = kestrel::Runtime::get();
    auto spawned =
        lsp::ChildProcess::spawn({config->command, config->args, config->working_dir, config->env}, rt.executor());
    if (!spawned) {
        out(fmt::format("Error spawning {} server with command '{}': {}", language, config->command,
                        spawned.message()));
        co_return kestrel::make_error(
            fmt::format("Failed to spawn {} server: {} (command: {})", language, spawned.message(), config->command));
    }
    std::unique_ptr<lsp::ChildProcess> child = std::move(spawned).value();
    auto in = child->take_stdin();
    if (!in) co_return kestrel::make_error("Failed to get stdin handle");
    auto output = child->take_stdout();
    if (!output) co_return kestrel::make_error("Failed to get stdout handle");
    if (auto err = child->take_stderr()) rt.spawn(lsp::drain_stderr(std::move(*err), kTag + language));

    auto status = std::make_shared<lsp::StatusCell>();
    auto input = std::make_shared<lsp::ServerInput>(std::move(*in), manager->options.max_queued_input);
    auto& entry = (*table)[language];
    entry = lsp::LanguageServerEntry{language, status, std::move(child), input};
    rt.spawn(lsp::read_generic_lsp_output(language, manager->app_handle,
                                          std::make_unique<lsp::PipeReader>(std::move(*output), 8192), status));

    std::string request;
    try {
        request = initialize_request().dump();
    } catch (const std::exception& e) {
        end_server(entry);
        table->erase(language);
        co_return kestrel::make_error(fmt::format("Failed to serialize initialize message: {}", e.what()));
    }
    auto sent = co_await send_to_entry(*manager, entry, request);
    if (!sent) {
        // A server that cannot take its first message does not stay behind, running or registered.
        end_server(entry);
        table->erase(language);
        co_return sent;
    }
    out(fmt::format("{} language server started successfully", language));
    if (auto app = manager->app()) (void)lsp::emit_lsp_server_ready(*app, language);
    co_return kestrel::success();
}

kestrel::Task<kestrel::Result<void>> send_to_generic_lsp_server(std::shared_ptr<GenericLspManager> manager,
                                                                std::string language, std::string message) {
    auto table = co_await manager->server_table->lock();
    auto it = table->find(language);
    if (it == table->end()) co_return kestrel::make_error("Language server not found for: " + language);
    co_return co_await send_to_entry(*manager, it->second, message);
}

kestrel::Task<void> stop_generic_lsp_server(std::shared_ptr<GenericLspManager> manager, std::string language) {
    auto table = co_await manager->server_table->lock();
    auto it = table->find(language);
    if (it == table->end()) co_return;
    lsp::LanguageServerEntry entry = std::move(it->second);
    table->erase(it);
    json shutdown = {{"id", 999}, {"jsonrpc", "2.0"}, {"method", "shutdown"}};
    json exit = {{"jsonrpc", "2.0"}, {"method", "exit"}};
    (void)entry.input->enqueue(lsp::frame_message(shutdown.dump()));
    auto last = entry.input->enqueue(lsp::frame_message(exit.dump()));
    // Given the moment to reach the pipe, not an answer.
    (void)co_await last->wait_for(kStopWriteLimit);
    end_server(entry);
    entry.status->set({lsp::ServerStatus::Kind::Stopped, {}});
    out(fmt::format("{} language server stopped", language));
}

kestrel::Task<bool> generic_lsp_is_ready(std::shared_ptr<GenericLspManager> manager, std::string language) {
    auto table = co_await manager->server_table->lock();
    auto it = table->find(language);
    co_return it != table->end() && it->second.status->get().kind == lsp::ServerStatus::Kind::Ready;
}

kestrel::Task<std::map<std::string, std::string>> generic_lsp_statuses(std::shared_ptr<GenericLspManager> manager) {
    auto table = co_await manager->server_table->lock();
    std::map<std::string, std::string> out;
    for (const auto& [language, entry] : *table) out[language] = lsp::status_text(entry.status->get());
    co_return out;
}

kestrel::Task<std::vector<std::string>> generic_lsp_languages(std::shared_ptr<GenericLspManager> manager) {
    auto table = co_await manager->server_table->lock();
    std::vector<std::string> out;
    for (const auto& [language, entry] : *table) out.push_back(language);
    co_return out;
}

}  // namespace talvoro
