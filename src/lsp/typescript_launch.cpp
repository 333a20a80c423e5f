/*
 * Builds two commands for the same program, one that serves and one that only reports its version.
 * Both always come from the same place, so a successful probe speaks for the copy that is then
 * started.
 */
#include "lsp/typescript_launch.hpp"

#include "lsp/launch_config.hpp"
#include "lib/text.hpp"

namespace talvoro::lsp {

namespace fs = std::filesystem;

TypeScriptLaunch typescript_launch(const std::optional<fs::path>& exe_dir) {
    TypeScriptLaunch launch;
    std::error_code ec;
    if (exe_dir) {
        const fs::path node = *exe_dir / "node";
        const fs::path cli = language_server_dir(*exe_dir) / "node_modules/typescript-language-server/lib/cli.mjs";
        // Script and runtime must both be there, so a partial copy falls through to npx. Passing
        // `ec` makes a failed check count as absent instead of throwing.
        if (fs::exists(node, ec) && fs::exists(cli, ec)) {
            const std::string n = text::utf8_lossy(node.string()), c = text::utf8_lossy(cli.string());
            launch.serve = {n, {c, "--stdio"}, std::nullopt, {}};
            launch.probe = {n, {c, "--version"}, std::nullopt, {}};
            return launch;
        }
    }
    // "--no": use only an installed package, never download one. "--": without it npx takes the server's flags
    // for its own.
    launch.serve = {"npx", {"--no", "--", "typescript-language-server", "--stdio"}, std::nullopt, {}};
    launch.probe = {"npx", {"--no", "--", "typescript-language-server", "--version"}, std::nullopt, {}};
    return launch;
}

}  // namespace talvoro::lsp
