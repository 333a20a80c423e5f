#pragma once
// A command's answer as JSON text. Built from `json` (keys sorted: objects made at run time) or from
// `ordered_json` (declared records, fields in declared order), so each answer keeps the order it was made in.

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace talvoro {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

class JsonValue {
public:
    JsonValue() : text_("null") {}
    JsonValue(const json& v) : text_(v.dump()) {}
    JsonValue(const ordered_json& v) : text_(v.dump()) {}
    static JsonValue null() { return JsonValue(); }
    static JsonValue from_text(std::string text) {
        JsonValue v;
        v.text_ = std::move(text);
        return v;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace talvoro
