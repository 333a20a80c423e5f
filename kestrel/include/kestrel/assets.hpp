#pragma once
// The web assets an application serves on its own scheme: a store that looks files up by key and lists the
// content-security-policy hashes of each page.
//
// Release builds carry them in an embedded table written at build time by kestrel-embed (cmake/embed_assets.cmake):
// every file as one raw Brotli stream, the hash of every script file, the hashes of each page's inline scripts,
// and nonce placeholders in the pages, which the app's scheme replaces with fresh nonces on every request.

#include <kestrel/ipc.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// Written into every <style> element (and every <script> loading from an http address) at build time.
inline constexpr std::string_view style_nonce_placeholder = "__KESTREL_STYLE_NONCE__";
inline constexpr std::string_view script_nonce_placeholder = "__KESTREL_SCRIPT_NONCE__";

class Assets {
public:
    virtual ~Assets() = default;
    // Any thread. The file's bytes; nothing when the key is absent. A key without its leading "/" is looked up
    // with it.
    virtual std::optional<Bytes> get(std::string_view key) const = 0;
    // Any thread. The hash sources ("'sha256-…'") a page's policy lists: every script's, then the page's own.
    virtual std::vector<std::string> csp_hashes(std::string_view key) const = 0;
};

// One file of an embedded table: its stored bytes are blob[offset, offset + stored_size).
struct EmbeddedFile {
    std::string_view key;  // "/index.html"
    std::size_t offset;
    std::size_t stored_size;
    std::size_t size;  // decoded
};

struct EmbeddedPage {
    std::string_view key;
    std::span<const std::string_view> hashes;  // of the page's non-empty inline scripts
};

// What kestrel-embed generates. `files` is sorted by key.
struct EmbeddedTable {
    std::span<const unsigned char> blob;
    std::span<const EmbeddedFile> files;
    std::span<const std::string_view> script_hashes;
    std::span<const EmbeddedPage> pages;
};

// The store over a generated table; each lookup decodes the file into a new buffer.
class EmbeddedAssets final : public Assets {
public:
    explicit EmbeddedAssets(const EmbeddedTable& table) : table_(table) {}
    std::optional<Bytes> get(std::string_view key) const override;
    std::vector<std::string> csp_hashes(std::string_view key) const override;
    // Every key, in order.
    std::vector<std::string> keys() const;

private:
    const EmbeddedFile* find(std::string_view key) const;
    const EmbeddedTable& table_;
};

// Files held in memory, for programs and tests that build their pages in code. No hashes.
class MemoryAssets final : public Assets {
public:
    MemoryAssets() = default;
    // Keys with or without the leading "/".
    MemoryAssets& add(std::string key, std::string_view bytes);
    std::optional<Bytes> get(std::string_view key) const override;
    std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }

private:
    std::map<std::string, Bytes, std::less<>> files_;
};

}  // namespace kestrel
