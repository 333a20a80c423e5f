#include "managers.hpp"

#include <kestrel/log.hpp>

#include <filesystem>

namespace talvoro {

LspManager::~LspManager() { kestrel::progress_out("[LSP] LspManager dropping, cleaning up resources"); }

GenericLspManager::~GenericLspManager() {
    kestrel::progress_out("[Generic LSP] GenericLspManager dropping, cleaning up resources");
}

void GenericLspManager::set_app_handle(kestrel::AppHandle app) {
    std::lock_guard lock(mutex_);
    app_ = std::move(app);
}

std::optional<kestrel::AppHandle> GenericLspManager::app_handle() const {
    std::lock_guard lock(mutex_);
    return app_;
}

void configure_generic_lsp_servers(GenericLspManager& manager) {
    auto app = manager.app_handle();
    if (!app || !*app) {
        kestrel::progress_out("[Generic LSP] No app handle available, using system binaries");
        return;
    }
    auto resources = app->core().resource_dir();
    auto bundled = [&](const char* name) {
        std::error_code ec;
        auto p = resources / name;
        return std::filesystem::is_regular_file(p, ec) ? std::optional<std::filesystem::path>(p) : std::nullopt;
    };
    if (auto p = bundled("gopls")) {
        kestrel::progress_out("[Generic LSP] Configured Go with bundled binary: " + p->string());
    } else {
        kestrel::progress_out("[Generic LSP] Using system gopls (bundled not found)");
    }
    if (auto p = bundled("rust-analyzer")) {
        kestrel::progress_out("[Generic LSP] Configured Rust with bundled binary: " + p->string());
    } else {
        kestrel::progress_out("[Generic LSP] Using system rust-analyzer (bundled not found)");
    }
}

kestrel::Task<void> generic_lsp_setup_task(kestrel::AppHandle app) {
    auto manager = app.state<GenericLspManager>();
    if (!manager) co_return;
    manager->set_app_handle(app);
    configure_generic_lsp_servers(*manager);
}

}  // namespace talvoro
