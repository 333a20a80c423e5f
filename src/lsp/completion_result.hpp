#pragma once
// Completion items as the TypeScript commands give them, read from a server's completion answer, and the cache
// of recent results.

#include <kestrel/result.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace talvoro::lsp {

struct CompletionItem {
    std::string label;
    std::uint32_t kind = 1;
    std::optional<std::string> detail;
    std::optional<std::string> documentation;
    std::optional<std::string> insert_text;
    std::optional<std::string> sort_text;
};

struct CompletionResult {
    std::vector<CompletionItem> items;
    bool is_incomplete = false;
};

// {"is_incomplete", "items": [{"detail", "documentation", "insert_text", "kind", "label", "sort_text"}]}, an
// absent text as null.
nlohmann::json to_json(const CompletionResult& result);

// The items of a completion answer's result: a list, or an object with `items`. "Completion items is not an
// array", "Completion item missing label".
kestrel::Result<std::vector<CompletionItem>> parse_completion_items(const nlohmann::json& result);

// Where a completion was asked: the document, its version then, the position.
struct CompletionKey {
    std::string uri;
    std::uint64_t revision = 0;
    std::uint32_t line = 0;
    std::uint32_t character = 0;
    bool operator<(const CompletionKey& o) const {
        return std::tie(uri, revision, line, character) < std::tie(o.uri, o.revision, o.line, o.character);
    }
};

// Least recently used results first out.
class CompletionCache {
public:
    explicit CompletionCache(std::size_t capacity = 100) : capacity_(capacity) {}

    // A hit becomes the most recently used.
    std::optional<CompletionResult> get(const CompletionKey& key);
    void put(const CompletionKey& key, CompletionResult result);
    void clear();
    std::size_t size() const { return index_.size(); }

private:
    using Entry = std::pair<CompletionKey, CompletionResult>;
    std::size_t capacity_;
    std::list<Entry> order_;  // most recently used first
    std::map<CompletionKey, std::list<Entry>::iterator> index_;
};

}  // namespace talvoro::lsp
