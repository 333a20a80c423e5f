#pragma once
// The application handle as a manager keeps it: managed state lives inside the application, so a strong handle
// there would keep both alive for ever. Events go out while the application is there.

#include <kestrel/app_handle.hpp>

#include <memory>
#include <optional>

namespace talvoro::lsp {

class AppLink {
public:
    AppLink() = default;
    explicit AppLink(const kestrel::AppHandle& app) : core_(app.core_ptr()) {}

    // The handle while the application lives and one was given, else none.
    std::optional<kestrel::AppHandle> lock() const {
        auto core = core_.lock();
        if (!core) return std::nullopt;
        return kestrel::AppHandle(std::move(core));
    }

private:
    std::weak_ptr<kestrel::AppCore> core_;
};

}  // namespace talvoro::lsp
