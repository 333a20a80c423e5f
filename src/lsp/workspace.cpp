#include "lsp/workspace.hpp"

#include "lsp/private_folder.hpp"
#include "lsp/protocol.hpp"
#include "services/temp_folder/temp_folder.hpp"
#include "lib/text.hpp"

#include <kestrel/log.hpp>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace talvoro::lsp {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "[WebSocket LSP Proxy] ";

void out(const std::string& line) { kestrel::progress_out(kTag + line); }
void err(const std::string& line) { kestrel::progress_err(kTag + line); }

std::string text_of(const fs::path& p) { return text::utf8_lossy(p.string()); }

// Creates or replaces the whole file.
kestrel::Result<void> write_file(const fs::path& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return kestrel::make_error(os_error_text(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            ::close(fd);
            return kestrel::make_error(os_error_text(e));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return kestrel::make_error(os_error_text(errno));
    return kestrel::success();
}

std::optional<std::string> typescript(const std::string& language, const fs::path& dir, const LaunchContext& ctx) {
    if (auto r = ensure_private_folder(dir); !r) {
        err("Failed to create workspace dir: " + r.message());
        return std::nullopt;
    }
    if (auto r = write_file(dir / "tsconfig.json", tsconfig_json()); !r) {
        err("Failed to write tsconfig.json: " + r.message());
        return std::nullopt;
    }
    if (ctx.exe_dir) {
        std::vector<fs::path> targets{*ctx.exe_dir / "resources/language-servers/node_modules"};
        if (ctx.exe_dir->has_relative_path())
            targets.push_back(ctx.exe_dir->parent_path() / "Resources/resources/language-servers/node_modules");
        std::error_code ec;
        for (const auto& target : targets) {
            if (!fs::exists(target, ec)) continue;
            const fs::path link = dir / "node_modules";
            // A dangling link counts as nothing; making the new one then fails and is logged.
            if (!fs::exists(link, ec)) {
                if (::symlink(target.c_str(), link.c_str()) != 0)
                    err("Failed to symlink node_modules: " + os_error_text(errno));
            }
            break;
        }
    }
    out("Created workspace for " + language + " at " + quote_text(text_of(dir)));
    return text_of(dir);
}

std::optional<std::string> go(const fs::path& dir) {
    if (auto r = ensure_private_folder(dir); !r) {
        err("Failed to create Go workspace dir: " + r.message());
        return std::nullopt;
    }
    if (auto r = write_file(dir / "go.mod", go_mod()); !r) {
        err("Failed to write go.mod: " + r.message());
        return std::nullopt;
    }
    out("Created Go workspace at " + quote_text(text_of(dir)));
    return text_of(dir);
}

std::optional<std::string> rust(const fs::path& dir) {
    if (auto r = ensure_private_folder(dir); !r) {
        err("Failed to create Rust workspace dir: " + r.message());
        return std::nullopt;
    }
    if (auto r = write_file(dir / "Cargo.toml", cargo_toml()); !r) {
        err("Failed to write Cargo.toml: " + r.message());
        return std::nullopt;
    }
    std::error_code ec;
    fs::create_directory(dir / "src", ec);
    if (!fs::exists(dir / "src" / "main.rs", ec)) (void)write_file(dir / "src" / "main.rs", main_rs());
    out("Created Rust workspace at " + quote_text(text_of(dir)));
    return text_of(dir);
}

// An empty folder; a folder that is not ours alone gives none.
std::optional<std::string> empty(const fs::path& dir, bool announce) {
    if (auto r = ensure_private_folder(dir); !r) {
        err("Failed to create workspace dir: " + r.message());
        return std::nullopt;
    }
    if (announce) out("Created Java workspace at " + quote_text(text_of(dir)));
    return text_of(dir);
}

}  // namespace

std::string tsconfig_json() {
    nlohmann::json compiler;
    compiler["allowJs"] = true;
    compiler["checkJs"] = false;
    compiler["lib"] = nlohmann::json::array({"ES2020", "DOM", "DOM.Iterable"});
    compiler["module"] = "ES2020";
    compiler["moduleResolution"] = "node";
    compiler["noEmit"] = true;
    compiler["skipLibCheck"] = true;
    compiler["strict"] = false;
    compiler["target"] = "ES2020";
    nlohmann::json config;
    config["compilerOptions"] = compiler;
    config["include"] = nlohmann::json::array({"**/*"});
    return config.dump(2);
}

std::string go_mod() { return "module talvoro/playground\n\ngo 1.21\n"; }

std::string cargo_toml() { return "[package]\nname = \"playground\"\nversion = \"0.1.0\"\nedition = \"2021\"\n"; }

std::string main_rs() { return "fn main() {}\n"; }

std::optional<std::string> prepare_workspace(const std::string& language) {
    return prepare_workspace(language, LaunchContext::current());
}

std::optional<std::string> prepare_workspace(const std::string& language, const LaunchContext& ctx) {
    const std::string key = text::is_valid_utf8(language) ? text::utf8_to_lower(language) : language;
    const std::string prefix(temp_folder::kLspWorkspacePrefix);
    const fs::path& tmp = ctx.temp_dir;
    if (key == "typescript" || key == "javascript") return typescript(language, tmp / (prefix + language), ctx);
    if (key == "go") return go(tmp / (prefix + "go"));
    if (key == "rust") return rust(tmp / (prefix + "rust"));
    if (key == "python") return empty(tmp / (prefix + "python"), false);
    if (key == "java") return empty(tmp / (prefix + "java"), true);
    // clangd refuses documents outside a file: workspace, so C and C++ get an empty one too.
    if (key == "c" || key == "cpp" || key == "c++") return empty(tmp / (prefix + key), false);
    return std::nullopt;
}

}  // namespace talvoro::lsp
