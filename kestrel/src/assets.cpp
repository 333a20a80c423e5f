/*
 * Looks up assets by key in two stores, one reading a prebuilt table of Brotli-compressed files
 * and one holding plain bytes in a map. Both pass keys through the same leading-slash step, so
 * "index.html" and "/index.html" name the same asset.
 */
#include <kestrel/assets.hpp>
#include <kestrel/log.hpp>

#include <brotli/decode.h>

#include <algorithm>

namespace kestrel {

namespace {

std::string with_slash(std::string_view key) {
    std::string k;
    if (key.empty() || key.front() != '/') k.push_back('/');
    k.append(key);
    return k;
}

}  // namespace

const EmbeddedFile* EmbeddedAssets::find(std::string_view key) const {
    std::string k = with_slash(key);
    auto files = table_.files;
    // The binary search relies on the table being sorted by key in byte order, with slash-prefixed
    // keys.
    auto it = std::lower_bound(files.begin(), files.end(), std::string_view(k),
                               [](const EmbeddedFile& f, std::string_view wanted) { return f.key < wanted; });
    if (it == files.end() || it->key != k) return nullptr;
    return &*it;
}

std::optional<Bytes> EmbeddedAssets::get(std::string_view key) const {
    const EmbeddedFile* f = find(key);
    if (!f) return std::nullopt;
    // Subtracting avoids the overflow that offset + stored_size could hit, and the first test
    // keeps the subtraction from wrapping. With a blob of 100, offset 90 and size 20, 20 > 10 is
    // rejected.
    if (f->offset > table_.blob.size() || f->stored_size > table_.blob.size() - f->offset) {
        logger("kestrel")->error("embedded asset {} lies outside the table", f->key);
        return std::nullopt;
    }
    Bytes out(f->size);
    // Brotli takes the buffer's capacity here and writes back the decoded length.
    std::size_t decoded = out.size();
    auto result = BrotliDecoderDecompress(f->stored_size, table_.blob.data() + f->offset, &decoded, out.data());
    // A file of zero bytes decodes to nothing into a zero-size buffer, which Brotli reports as success.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != f->size) {
        logger("kestrel")->error("embedded asset {} does not decode", f->key);
        return std::nullopt;
    }
    return out;
}

std::vector<std::string> EmbeddedAssets::csp_hashes(std::string_view key) const {
    // The table-wide hashes apply to every key, even an unknown one; the page's own follow.
    std::vector<std::string> out(table_.script_hashes.begin(), table_.script_hashes.end());
    std::string k = with_slash(key);
    for (const auto& page : table_.pages) {
        if (page.key == k) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
    }
    return out;
}

std::vector<std::string> EmbeddedAssets::keys() const {
    std::vector<std::string> out;
    for (const auto& f : table_.files) out.emplace_back(f.key);
    return out;
}

MemoryAssets& MemoryAssets::add(std::string key, std::string_view bytes) {
    // Adding a key again replaces its bytes.
    files_[with_slash(key)] = Bytes(bytes.begin(), bytes.end());
    return *this;
}

std::optional<Bytes> MemoryAssets::get(std::string_view key) const {
    auto it = files_.find(with_slash(key));
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

}  // namespace kestrel
