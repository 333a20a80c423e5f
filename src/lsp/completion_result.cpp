#include "lsp/completion_result.hpp"

namespace talvoro::lsp {

namespace {

nlohmann::json text_or_null(const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(); }

std::optional<std::string> string_member(const nlohmann::json& item, const char* key) {
    auto it = item.find(key);
    if (it == item.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

nlohmann::json to_json(const CompletionResult& result) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& i : result.items) {
        nlohmann::json j;
        j["label"] = i.label;
        j["kind"] = i.kind;
        j["detail"] = text_or_null(i.detail);
        j["documentation"] = text_or_null(i.documentation);
        j["insert_text"] = text_or_null(i.insert_text);
        j["sort_text"] = text_or_null(i.sort_text);
        items.push_back(std::move(j));
    }
    nlohmann::json out;
    out["is_incomplete"] = result.is_incomplete;
    out["items"] = std::move(items);
    return out;
}

kestrel::Result<std::vector<CompletionItem>> parse_completion_items(const nlohmann::json& result) {
    const nlohmann::json* list = &result;
    if (result.is_object()) {
        auto it = result.find("items");
        if (it != result.end()) list = &*it;
    }
    if (!list->is_array()) return kestrel::make_error("Completion items is not an array");
    std::vector<CompletionItem> items;
    items.reserve(list->size());
    for (const auto& e : *list) {
        if (!e.is_object()) return kestrel::make_error("Completion item missing label");
        auto label = string_member(e, "label");
        if (!label) return kestrel::make_error("Completion item missing label");
        CompletionItem item;
        item.label = std::move(*label);
        if (auto k = e.find("kind"); k != e.end() && k->is_number_unsigned())
            item.kind = static_cast<std::uint32_t>(k->get<std::uint64_t>());
        item.detail = string_member(e, "detail");
        if (auto d = e.find("documentation"); d != e.end()) {
            if (d->is_string()) {
                item.documentation = d->get<std::string>();
            } else if (d->is_object()) {
                item.documentation = string_member(*d, "value");
            }
        }
        item.insert_text = string_member(e, "insertText");
        item.sort_text = string_member(e, "sortText");
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<CompletionResult> CompletionCache::get(const CompletionKey& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
}

void CompletionCache::put(const CompletionKey& key, CompletionResult result) {
    if (auto it = index_.find(key); it != index_.end()) {
        it->second->second = std::move(result);
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    if (capacity_ == 0) return;
    if (index_.size() >= capacity_) {
        index_.erase(order_.back().first);
        order_.pop_back();
    }
    order_.emplace_front(key, std::move(result));
    index_.emplace(key, order_.begin());
}

void CompletionCache::clear() {
    order_.clear();
    index_.clear();
}

}  // namespace talvoro::lsp
