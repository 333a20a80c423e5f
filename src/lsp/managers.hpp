#pragma once
// The two command-driven language-server managers, as the set-up step registers them. Their servers and
// commands come with the language-server bridge; until then they hold only what start-up gives them.

#include <kestrel/app_handle.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace talvoro {

class LspManager {
public:
    explicit LspManager(kestrel::AppHandle app) : app_(std::move(app)) {}
    ~LspManager();
    const kestrel::AppHandle& app() const { return app_; }

private:
    kestrel::AppHandle app_;
};

class GenericLspManager {
public:
    GenericLspManager() = default;
    ~GenericLspManager();

    void set_app_handle(kestrel::AppHandle app);
    std::optional<kestrel::AppHandle> app_handle() const;

private:
    mutable std::mutex mutex_;
    std::optional<kestrel::AppHandle> app_;
};

// Fills the generic manager's language configuration; writes which binaries it found.
void configure_generic_lsp_servers(GenericLspManager& manager);

// The start-up task: stores the handle in the managed GenericLspManager, then configures it.
kestrel::Task<void> generic_lsp_setup_task(kestrel::AppHandle app);

}  // namespace talvoro
