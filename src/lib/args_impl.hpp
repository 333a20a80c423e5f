#pragma once
// Template part of args.hpp.

#include <fmt/format.h>

#include <concepts>
#include <limits>

namespace talvoro::args {

template <>
struct Expected<std::string> {
    static std::string text() { return "a string"; }
};
template <>
struct Expected<bool> {
    static std::string text() { return "a boolean"; }
};
template <>
struct Expected<std::uint8_t> {
    static std::string text() { return "u8"; }
};
template <>
struct Expected<std::uint32_t> {
    static std::string text() { return "u32"; }
};
template <>
struct Expected<std::uint64_t> {
    static std::string text() { return "u64"; }
};
template <>
struct Expected<std::int64_t> {
    static std::string text() { return "i64"; }
};
template <class T>
struct Expected<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
    static std::string text() { return "a sequence"; }
};
template <>
struct Expected<ByteArray> {
    static std::string text() { return "a sequence"; }
};
template <class T>
struct Expected<std::optional<T>> {
    static std::string text() { return Expected<T>::text(); }
};
template <class T>
struct Expected<T, std::enable_if_t<is_record<T>::value>> {
    static std::string text() { return fmt::format("struct {}", RecordTraits<T>::name); }
};

namespace detail {

inline kestrel::Error invalid_type(const json& v, const std::string& expected) {
    return kestrel::make_error(fmt::format("invalid type: {}, expected {}", describe_unexpected(v), expected));
}

template <class U>
Result<U> decode_integer(const json& v) {
    using L = std::numeric_limits<U>;
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(L::max()))
            return kestrel::make_error(fmt::format("invalid value: integer `{}`, expected {}", n, Expected<U>::text()));
        return static_cast<U>(n);
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<U>) {
            if (n < 0)
                return kestrel::make_error(
                    fmt::format("invalid value: integer `{}`, expected {}", n, Expected<U>::text()));
            if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(L::max()))
                return kestrel::make_error(
                    fmt::format("invalid value: integer `{}`, expected {}", n, Expected<U>::text()));
        }
        return static_cast<U>(n);
    }
    return invalid_type(v, Expected<U>::text());
}

template <class R, std::size_t... I>
Result<R> decode_record(const json& v, std::string_view raw, std::index_sequence<I...>);

}  // namespace detail

template <class T>
Result<T> decode_other(const json& v, std::string_view raw);

template <class T>
Result<T> decode(const json& v, std::string_view raw) {
    if constexpr (std::is_same_v<T, json>) {
        return v;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) return detail::invalid_type(v, Expected<T>::text());
        return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) return detail::invalid_type(v, Expected<T>::text());
        return v.get<bool>();
    } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint32_t> ||
                         std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
        return detail::decode_integer<T>(v);
    } else if constexpr (is_record<T>::value) {
        constexpr auto n = std::tuple_size_v<std::decay_t<decltype(RecordTraits<T>::fields)>>;
        return detail::decode_record<T>(v, raw, std::make_index_sequence<n>{});
    } else {
        return decode_other<T>(v, raw);
    }
}

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
}  // namespace detail

template <class T>
Result<T> decode_other(const json& v, std::string_view raw) {
    if constexpr (detail::is_optional<T>::value) {
        using U = typename T::value_type;
        if (v.is_null()) return T{};
        auto r = decode<U>(v, raw);
        if (!r) return r.error();
        return T{std::move(r).value()};
    } else if constexpr (detail::is_vector<T>::value) {
        using U = typename T::value_type;
        if (!v.is_array()) return detail::invalid_type(v, Expected<T>::text());
        T out;
        out.reserve(v.size());
        for (const auto& e : v) {
            auto r = decode<U>(e);
            if (!r) return r.error();
            out.push_back(std::move(r).value());
        }
        return out;
    } else {
        static_assert(sizeof(T) == 0, "no decoder for this argument type");
    }
}

namespace detail {

template <class R, std::size_t... I>
Result<R> decode_record(const json& v, std::string_view raw, std::index_sequence<I...>) {
    constexpr auto& fields = RecordTraits<R>::fields;
    constexpr std::size_t n = sizeof...(I);
    R out{};
    std::optional<kestrel::Error> err;
    if (v.is_object()) {
        if (!raw.empty()) {
            if (auto dup = first_duplicate_key(raw)) {
                // Only declared fields count as duplicates.
                bool declared = ((std::get<I>(fields).name == *dup) || ...);
                if (declared) return kestrel::make_error(fmt::format("duplicate field `{}`", *dup));
            }
        }
        auto one = [&](auto& f) {
            if (err) return;
            using M = std::decay_t<decltype(out.*(f.member))>;
            auto it = v.find(std::string(f.name));
            if (it == v.end() || (it->is_null() && is_optional<M>::value)) {
                if constexpr (is_optional<M>::value) {
                    out.*(f.member) = std::nullopt;
                } else {
                    err = kestrel::make_error(fmt::format("missing field `{}`", f.name));
                }
                return;
            }
            std::string_view sub = raw.empty() ? std::string_view{} : member_text(raw, f.name).value_or("");
            auto r = decode<M>(*it, sub);
            if (!r) {
                err = r.error();
                return;
            }
            out.*(f.member) = std::move(r).value();
        };
        (one(std::get<I>(fields)), ...);
        if (err) return *err;
        return out;
    }
    if (v.is_array()) {
        std::size_t idx = 0;
        auto one = [&](auto& f) {
            if (err) return;
            using M = std::decay_t<decltype(out.*(f.member))>;
            if (idx >= v.size()) {
                err = kestrel::make_error(fmt::format("invalid length {}, expected struct {} with {} element{}",
                                                      v.size(), RecordTraits<R>::name, n, n == 1 ? "" : "s"));
                return;
            }
            auto r = decode<M>(v[idx++]);
            if (!r) {
                err = r.error();
                return;
            }
            out.*(f.member) = std::move(r).value();
        };
        (one(std::get<I>(fields)), ...);
        if (err) return *err;
        if (v.size() > n)
            return kestrel::make_error(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
        return out;
    }
    return invalid_type(v, Expected<R>::text());
}

template <class T>
concept has_own_to_json = requires(const T& v) {
    { to_json(v) } -> std::convertible_to<nlohmann::ordered_json>;
};

}  // namespace detail

template <class T>
nlohmann::ordered_json encode(const T& value) {
    if constexpr (is_record<T>::value) {
        auto out = nlohmann::ordered_json::object();
        std::apply([&](const auto&... f) { ((out[std::string(f.name)] = encode(value.*(f.member))), ...); },
                   RecordTraits<T>::fields);
        return out;
    } else if constexpr (detail::is_optional<T>::value) {
        return value ? encode(*value) : nlohmann::ordered_json(nullptr);
    } else if constexpr (detail::is_vector<T>::value && !std::is_same_v<T, ByteArray>) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& e : value) out.push_back(encode(e));
        return out;
    } else if constexpr (detail::has_own_to_json<T>) {
        return to_json(value);
    } else {
        return nlohmann::ordered_json(value);
    }
}

}  // namespace talvoro::args
