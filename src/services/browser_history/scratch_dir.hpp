#pragma once
// The private folder that holds one scan's database copies: made with mkdtemp (mode 0700) under the
// temporary folder, removed with everything in it when the scan ends. Unique per scan, so concurrent scans
// never share a copy, and a planted symbolic link cannot redirect one.

#include <filesystem>
#include <optional>

namespace talvoro::browser_history {

class ScratchDir {
public:
    // None when the folder cannot be made (the scan then copies nothing).
    static std::optional<ScratchDir> create();

    const std::filesystem::path& path() const { return path_; }

    ScratchDir(ScratchDir&& other) noexcept;
    ScratchDir& operator=(ScratchDir&&) = delete;
    ScratchDir(const ScratchDir&) = delete;
    ~ScratchDir();

private:
    explicit ScratchDir(std::filesystem::path p) : path_(std::move(p)) {}
    std::filesystem::path path_;
};

}  // namespace talvoro::browser_history
