#include "lsp/launch_config.hpp"

#include "lsp/private_folder.hpp"
#include "lsp/protocol.hpp"
#include "services/temp_folder/temp_folder.hpp"
#include "lib/text.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace talvoro::lsp {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kTag = "[WebSocket LSP Proxy] ";

void out(const std::string& line) { kestrel::progress_out(kTag + line); }

std::string text_of(const fs::path& p) { return text::utf8_lossy(p.string()); }

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The parent as a path's own components give it: the root has none.
std::optional<fs::path> parent_of(const fs::path& p) {
    if (p.empty() || p == p.root_path() || !p.has_relative_path()) return std::nullopt;
    return p.parent_path();
}

fs::path resource_base(const fs::path& exe_dir, bool log) {
    fs::path local = exe_dir / "resources";
    if (present(local)) {
        if (log) out("Debug mode detected, using resources at: " + quote_text(text_of(local)));
        return exe_dir;
    }
    auto parent = parent_of(exe_dir);
    auto grandparent = parent ? parent_of(*parent) : std::nullopt;
    return (grandparent ? *grandparent : exe_dir) / "Resources";
}

std::string fallback_home() {
    // HOME unset: the password database's home of this user, else the root folder.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return "/";
}

json typescript_options(const LaunchContext& ctx) {
    std::string verbosity = "normal";
    // The server makes the folder itself with mode 0755 and keeps the candidate's code in its logs: it goes
    // there only when the folder is ours alone.
    if (auto r = ensure_private_folder(ctx.ts_log_dir); !r) {
        verbosity = "off";
        out("TypeScript server logging off: " + r.message());
    }
    json o;
    o["maxTsServerMemory"] = 8192;
    o["tsserver"] = {{"logVerbosity", verbosity}, {"logDirectory", text_of(ctx.ts_log_dir)}};
    o["preferences"] = {{"includeInlayParameterNameHints", "all"},
                        {"includeInlayFunctionParameterTypeHints", true},
                        {"includeCompletionsForModuleExports", true},
                        {"allowIncompleteCompletions", true}};
    return o;
}

kestrel::Result<ProxyServerConfig> typescript(const fs::path& exe_dir, const fs::path& ls_dir,
                                              const LaunchContext& ctx) {
    const fs::path node = exe_dir / "node";
    const fs::path cli = ls_dir / "node_modules/typescript-language-server/lib/cli.mjs";
    out("Node.js path: " + quote_text(text_of(node)));
    out("TS server cli.mjs: " + quote_text(text_of(cli)));
    ProxyServerConfig c;
    if (present(node) && present(cli)) {
        out("Using bundled node + node_modules typescript-language-server");
        out("Working directory: " + text_of(ls_dir));
        c.command = text_of(node);
        c.args = {text_of(cli), "--stdio"};
        c.working_dir = text_of(ls_dir);
    } else {
        out("Bundled TS server not found, trying system typescript-language-server");
        c.command = "typescript-language-server";
        c.args = {"--stdio"};
    }
    c.initialization_options = typescript_options(ctx);
    return c;
}

kestrel::Result<ProxyServerConfig> python(const fs::path& exe_dir, const fs::path& ls_dir) {
    ProxyServerConfig c;
    const fs::path script = ls_dir / "node_modules/basedpyright/langserver.index.js";
    const fs::path launcher = ls_dir / "node_modules/.bin/basedpyright-langserver";
    if (present(script)) {
        out("Using Node.js with basedpyright: " + quote_text(text_of(script)));
        c.command = text_of(exe_dir / "node");
        c.args = {text_of(script), "--stdio"};
    } else if (present(launcher)) {
        out("Using basedpyright bin: " + quote_text(text_of(launcher)));
        c.command = text_of(launcher);
        c.args = {"--stdio"};
    } else {
        return kestrel::make_error("Python language server not found");
    }
    c.working_dir = text_of(ls_dir);
    json analysis;
    analysis["typeCheckingMode"] = "basic";
    analysis["autoImportCompletions"] = true;
    analysis["useLibraryCodeForTypes"] = true;
    c.initialization_options = json{{"python", {{"analysis", analysis}}}};
    return c;
}

ProxyServerConfig csharp(const fs::path& exe_dir, const fs::path& base) {
    ProxyServerConfig c;
    c.args = {"--lsp"};
    json formatting{{"EnableEditorConfigSupport", true}, {"OrganizeImports", true}};
    for (const char* platform : {"osx-x64", "osx-arm64", "linux-x64", "linux-arm64", "win-x64"}) {
        fs::path bundled = base / "dotnet-runtime" / platform / "OmniSharp";
        if (!present(bundled)) continue;
        out("Using bundled OmniSharp executable: " + text_of(bundled));
        c.command = text_of(bundled);
        c.initialization_options =
            json{{"FormattingOptions", formatting},
                 {"RoslynExtensionsOptions", {{"EnableAnalyzersSupport", true}, {"EnableImportCompletion", true}}}};
        return c;
    }
    const fs::path wrapper = exe_dir / "omnisharp-wrapper";
    out("Bundled OmniSharp not found, trying omnisharp-wrapper: " + quote_text(text_of(wrapper)));
    if (present(wrapper)) {
        out("Using omnisharp-wrapper with bundled ARM64 .NET runtime");
        c.command = text_of(wrapper);
    } else {
        out("Bundled omnisharp-wrapper not found, trying system omnisharp");
        c.command = "omnisharp";
    }
    c.initialization_options = json{{"FormattingOptions", formatting}};
    return c;
}

}  // namespace

LaunchContext LaunchContext::current() {
    LaunchContext ctx;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        ctx.exe_error = "Failed to get current exe path: " + os_error_text(ec.value());
    } else if (auto parent = parent_of(exe)) {
        ctx.exe_dir = *parent;
    } else {
        ctx.exe_error = "Failed to get parent directory";
    }
    ctx.temp_dir = temp_folder::path();
    if (const char* h = std::getenv("HOME"); h && text::is_valid_utf8(h)) ctx.home = h;
    return ctx;
}

fs::path language_server_dir(const fs::path& exe_dir) {
    return resource_base(exe_dir, false) / "resources/language-servers";
}

kestrel::Result<ProxyServerConfig> resolve_server_config(const std::string& language) {
    return resolve_server_config(language, LaunchContext::current());
}

kestrel::Result<ProxyServerConfig> resolve_server_config(const std::string& language, const LaunchContext& ctx) {
    if (!ctx.exe_dir) return kestrel::make_error(ctx.exe_error);
    const fs::path& exe_dir = *ctx.exe_dir;
    out("Binary directory: " + quote_text(text_of(exe_dir)));
    const fs::path base = resource_base(exe_dir, true);
    out("Resource base directory: " + quote_text(text_of(base)));
    const fs::path ls_dir = base / "resources/language-servers";

    const std::string key = text::is_valid_utf8(language) ? text::utf8_to_lower(language) : language;
    ProxyServerConfig c;
    if (key == "c" || key == "cpp" || key == "c++") {
        c.command = "clangd";
        c.args = {"--background-index"};
    } else if (key == "go") {
        const fs::path gopls = exe_dir / "gopls";
        out("Go server path: " + quote_text(text_of(gopls)));
        if (!present(gopls))
            return kestrel::make_error("Go language server binary not found at: " + quote_text(text_of(gopls)));
        c.command = text_of(gopls);
        c.args = {"serve"};
        c.working_dir = text_of(ctx.temp_dir / "lsp-workspace-go");
        c.initialization_options = json{{"completeUnimported", true}, {"deepCompletion", true}};
    } else if (key == "rust") {
        const fs::path bundled = exe_dir / "rust-analyzer";
        c.command = present(bundled) ? text_of(bundled) : "rust-analyzer";
        c.working_dir = text_of(ctx.temp_dir / "lsp-workspace-rust");
        c.initialization_options =
            json{{"cargo", {{"allFeatures", false}, {"loadOutDirsFromCheck", true}}}, {"checkOnSave", false}};
    } else if (key == "java") {
        const fs::path data = ctx.temp_dir / temp_folder::kJavaDataFolder;
        // jdtls keeps its index of the candidate's project here.
        if (auto r = ensure_private_folder(data); !r)
            return kestrel::make_error("Java data folder refused: " + r.message());
        c.command = "jdtls";
        c.args = {"-data", text_of(data)};
        c.initialization_options = json{{"settings", {{"java", {{"completion", {{"enabled", true}}}}}}}};
    } else if (key == "ruby") {
        c.command = "solargraph";
        c.args = {"stdio"};
    } else if (key == "php") {
        c.command = "intelephense";
        c.args = {"--stdio"};
    } else if (key == "sql") {
        const std::string home = ctx.home ? *ctx.home : fallback_home();
        const std::string sqls = home + "/go/bin/sqls";
        c.command = present(sqls) ? sqls : "sqls";
    } else if (key == "swift") {
        c.command = "sourcekit-lsp";
    } else if (key == "kotlin") {
        c.command = "kotlin-language-server";
    } else if (key == "c#" || key == "csharp") {
        c = csharp(exe_dir, base);
    } else if (key == "python") {
        return python(exe_dir, ls_dir);
    } else if (key == "typescript" || key == "javascript") {
        return typescript(exe_dir, ls_dir, ctx);
    } else {
        return kestrel::make_error("Unsupported language: " + language);
    }
    return c;
}

}  // namespace talvoro::lsp
