#pragma once
// Which program the WebSocket proxy starts for an editor language: a server installed beside the executable
// when there is one, else a program on the search path; with its arguments, working folder and the
// initialization options that go into the editor's `initialize` request.

#include <kestrel/result.hpp>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvoro::lsp {

struct ProxyServerConfig {
    std::string command;
    std::vector<std::string> args;
    std::optional<std::string> working_dir;
    std::optional<nlohmann::json> initialization_options;
    std::map<std::string, std::string> env;
};

// Where the launch table looks. `current()` is this process: the running executable's folder, TMPDIR (else
// "/tmp"), HOME; tests give folders of their own.
struct LaunchContext {
    std::optional<std::filesystem::path> exe_dir;
    std::string exe_error;  // why exe_dir is missing: "Failed to get current exe path: ..." or "... parent ..."
    std::filesystem::path temp_dir;
    std::optional<std::string> home;
    // The TypeScript server's log folder; fixed, whatever TMPDIR is.
    std::filesystem::path ts_log_dir = "/tmp/tsserver_logs";

    static LaunchContext current();
};

// Any thread; reads the file system (and makes the Java data folder and the TypeScript log folder). The key
// is compared in lower case; an unknown one gives "Unsupported language: {key as given}".
kestrel::Result<ProxyServerConfig> resolve_server_config(const std::string& language);
kestrel::Result<ProxyServerConfig> resolve_server_config(const std::string& language, const LaunchContext& context);

// The folder the bundled language servers live in: the resource base folder joined with
// "resources/language-servers".
std::filesystem::path language_server_dir(const std::filesystem::path& exe_dir);

}  // namespace talvoro::lsp
