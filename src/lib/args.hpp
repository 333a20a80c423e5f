#pragma once
// Decoding of command arguments from the call's JSON payload, with the dispatcher's exact error texts, and the
// writing of records.
//
//   decode<T>(value)      -> Result<T>; inner messages such as "invalid type: floating point `5.5`, expected u64"
//   encode(record)        -> ordered_json, the fields in declared order
//   Record types          -> specialise RecordTraits<T> (name and fields) once: the one field list both reads the
//                            record (from a JSON object or array) and writes it.

#include <kestrel/result.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace talvoro::args {

using json = nlohmann::json;
using kestrel::Result;

// A JSON value of any kind, taken as it is.
using AnyJson = json;
// A JSON array of integers 0..255.
using ByteArray = std::vector<std::uint8_t>;

// What the decoders say they expected, e.g. "u32", "a string", "struct LspServerRequest".
template <class T, class = void>
struct Expected;

// For record arguments: a struct with named fields, decoded in declared order.
//   template <> struct RecordTraits<LspServerRequest> {
//       static constexpr std::string_view name = "LspServerRequest";
//       static constexpr auto fields = std::make_tuple(field("language", &LspServerRequest::language));
//   };
template <class T>
struct RecordTraits;

template <class C, class M>
struct Field {
    std::string_view name;
    M C::*member;
};
template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member) {
    return {name, member};
}

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(RecordTraits<T>::name)>> : std::true_type {};

// Decodes a JSON value into T. `raw` is the JSON text the value came from when known; records use it to
// report a field given twice ("duplicate field `x`"), which a plain parse would silently drop.
template <class T>
Result<T> decode(const json& value, std::string_view raw = {});

// Writes a value as JSON: a record as an object of its fields in declared order, an optional as its value or
// null, a list element by element, a type with a `to_json(const T&)` of its own through it, anything else as
// the JSON library writes it.
template <class T>
nlohmann::ordered_json encode(const T& value);

// The first key that appears twice directly inside the JSON object text `object_text`, if any.
std::optional<std::string> first_duplicate_key(std::string_view object_text);

// The JSON text of the member `key` of the top-level object text `object_text` (the last occurrence), if any.
std::optional<std::string_view> member_text(std::string_view object_text, std::string_view key);

// Describes a found JSON value for "invalid type: {found}, expected ..." ("floating point `5.5`",
// "string \"abc\"", "integer `-1`", "boolean `true`", "null", "map", "sequence").
std::string describe_unexpected(const json& value);

}  // namespace talvoro::args

#include "args_impl.hpp"
