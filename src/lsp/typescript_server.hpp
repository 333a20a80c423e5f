#pragma once
// One running typescript-language-server: its process, its channel, the documents it has been given and the
// completion results it gave. Every operation here runs while the caller holds the manager's server slot.

#include "lsp/completion_result.hpp"
#include "lsp/protocol_channel.hpp"
#include "lsp/typescript_launch.hpp"

#include <kestrel/result.hpp>
#include <kestrel/runtime.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace talvoro::lsp {

struct TypeScriptOptions {
    std::function<TypeScriptLaunch()> launch;  // empty: the copy beside this executable, else npx
    std::chrono::milliseconds probe_timeout{30'000};
    std::chrono::milliseconds initialize_timeout{30'000};
    std::chrono::milliseconds completion_timeout{500};
    std::chrono::milliseconds throttle{50};
    ChannelOptions channel;
};

// The errors of the manager's operations, known by their text.
struct LspError {
    enum class Kind { NotStarted, ServerFailed, ProtocolError };
    Kind kind = Kind::NotStarted;
    std::string text;
};
// "Language server not started", "Language server failed: {}", "Protocol error: {}".
std::string describe_lsp_error(const LspError& e);

class TypeScriptServer {
public:
    TypeScriptServer(std::shared_ptr<LspProtocol> protocol, std::unique_ptr<ChildProcess> child);
    // Writes its release line; the process goes with `child`.
    ~TypeScriptServer();

    const std::shared_ptr<LspProtocol> protocol;
    const std::unique_ptr<ChildProcess> child;
    const std::shared_ptr<PendingRequests> pending_requests = std::make_shared<PendingRequests>();
    CompletionCache completion_cache{100};
    std::optional<std::string> current_document;
    std::map<std::string, std::uint64_t> document_versions;  // the version last sent, per opened document
    std::optional<std::chrono::steady_clock::time_point> last_completion_request;
    bool initialized = false;
};

// Probes, spawns, starts the reader and initializes; a failure leaves no process behind.
kestrel::Task<kestrel::Result<std::unique_ptr<TypeScriptServer>>> create_typescript_server(
    const TypeScriptOptions& options);

// Sends shutdown and exit, then ends the process whatever the writes gave.
kestrel::Task<kestrel::Result<void>> shutdown_typescript_server(TypeScriptServer& server);

// didOpen the first time a document is seen, didChange with the next version after that.
kestrel::Task<kestrel::Result<void>> sync_document(TypeScriptServer& server, const std::string& uri,
                                                   const std::string& text);

// Throttle, cache, then the server. Error texts are those of a protocol error.
kestrel::Task<kestrel::Result<CompletionResult>> complete(TypeScriptServer& server, const TypeScriptOptions& options,
                                                          const std::string& uri, std::uint32_t line,
                                                          std::uint32_t character);

// The languageId for a document, from its file name's extension; "typescript" when it tells nothing.
std::string language_id_for(const std::string& uri);

// The `error.message` of a reply when it is an object with a string message.
std::optional<std::string> extract_error_message(const nlohmann::json& reply);

}  // namespace talvoro::lsp
