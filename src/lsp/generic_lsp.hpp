#pragma once
// The generic language-server manager: at most one server per language key from a small launch table, fed the
// JSON-RPC texts its commands are given, every message it writes passed to the web interface as
// "lsp-notification".

#include "lsp/app_link.hpp"
#include "lsp/async_mutex.hpp"
#include "lsp/child_process.hpp"
#include "lsp/server_input.hpp"

#include <kestrel/app_handle.hpp>
#include <kestrel/result.hpp>
#include <kestrel/runtime.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talvoro {

namespace lsp {

struct LanguageServerConfig {
    std::string command;
    std::vector<std::string> args;
    std::optional<std::string> working_dir;
    std::map<std::string, std::string> env;
};

struct ServerStatus {
    enum class Kind { Starting, Ready, Error, Stopped };
    Kind kind = Kind::Starting;
    std::string message;  // Error's
};
// "starting", "ready", "error: {message}", "stopped".
std::string status_text(const ServerStatus& status);

// A server's status, shared by its table entry and its output reader.
class StatusCell {
public:
    ServerStatus get() const;
    void set(ServerStatus s);
    // Sets `s` only while the server is still Starting.
    void settle(ServerStatus s);

private:
    mutable std::mutex mutex_;
    ServerStatus status_;
};

struct LanguageServerEntry {
    std::string language;
    std::shared_ptr<StatusCell> status;
    std::unique_ptr<ChildProcess> child;
    std::shared_ptr<ServerInput> input;  // the standard input, through its write queue
};

struct GenericLspOptions {
    // The running executable's folder, the last place the launch table looks for bundled servers.
    std::function<std::optional<std::filesystem::path>()> exe_dir;
    // A write that the server does not take in this time fails; the frame stays queued.
    std::chrono::milliseconds write_time_limit{10'000};
    std::size_t max_queued_input = 64u * 1024 * 1024;
};

// Emits "lsp-server-ready" with the language as its payload.
kestrel::Result<void> emit_lsp_server_ready(const kestrel::AppHandle& app, const std::string& language);

}  // namespace lsp

class GenericLspManager {
public:
    explicit GenericLspManager(lsp::GenericLspOptions options = {});
    ~GenericLspManager();
    GenericLspManager(const GenericLspManager&) = delete;
    GenericLspManager& operator=(const GenericLspManager&) = delete;

    template <class T>
    struct Guarded {
        mutable std::mutex mutex;
        T value{};
    };
    using Table = lsp::AsyncLocked<std::map<std::string, lsp::LanguageServerEntry>>;

    // Held by a start for its whole run and by every write, so messages to servers never interleave.
    const std::shared_ptr<Table> server_table = std::make_shared<Table>();
    const std::shared_ptr<Guarded<lsp::AppLink>> app_handle = std::make_shared<Guarded<lsp::AppLink>>();
    const std::shared_ptr<Guarded<std::map<std::string, lsp::LanguageServerConfig>>> configs =
        std::make_shared<Guarded<std::map<std::string, lsp::LanguageServerConfig>>>();
    const lsp::GenericLspOptions options;

    void set_app_handle(const kestrel::AppHandle& app);
    std::optional<kestrel::AppHandle> app() const;
    std::map<std::string, lsp::LanguageServerConfig> config_table() const;
};

// Builds the launch table and puts it in place of the old one; writes which binaries it found.
void configure_generic_lsp_servers(GenericLspManager& manager);

// The start-up task: stores the handle in the managed GenericLspManager, then configures it.
kestrel::Task<void> generic_lsp_setup_task(kestrel::AppHandle app);

// Inside a task. The errors are the texts the commands put after "Failed to start {} server: " and "Failed to
// send message to {} server: ".
kestrel::Task<kestrel::Result<void>> start_generic_lsp_server(std::shared_ptr<GenericLspManager> manager,
                                                              std::string language);
kestrel::Task<kestrel::Result<void>> send_to_generic_lsp_server(std::shared_ptr<GenericLspManager> manager,
                                                                std::string language, std::string message);
// Sends shutdown and exit, kills the process and removes the entry; a language without one is no error.
kestrel::Task<void> stop_generic_lsp_server(std::shared_ptr<GenericLspManager> manager, std::string language);

// The table queries, each under the table's lock.
kestrel::Task<bool> generic_lsp_is_ready(std::shared_ptr<GenericLspManager> manager, std::string language);
kestrel::Task<std::map<std::string, std::string>> generic_lsp_statuses(std::shared_ptr<GenericLspManager> manager);
kestrel::Task<std::vector<std::string>> generic_lsp_languages(std::shared_ptr<GenericLspManager> manager);

}  // namespace talvoro
