#include "scratch_dir.hpp"

#include "services/temp_folder/temp_folder.hpp"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace talvoro::browser_history {

std::optional<ScratchDir> ScratchDir::create() {
    std::string tmpl = (temp_folder::path() / (std::string(temp_folder::kHistoryCopyPrefix) + "XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
        spdlog::warn("browser history: cannot make a private folder from {}: {}", tmpl, std::strerror(errno));
        return std::nullopt;
    }
    return ScratchDir(std::filesystem::path(buf.data()));
}

ScratchDir::ScratchDir(ScratchDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (ec) spdlog::warn("browser history: cannot remove {}: {}", path_.string(), ec.message());
}

}  // namespace talvoro::browser_history
