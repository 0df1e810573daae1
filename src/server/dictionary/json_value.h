#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qserver::dict {

// Just enough JSON to read a data file: objects, arrays, strings (with \u escapes),
// numbers kept as their text, true/false/null.
struct JsonValue {
    using Array = std::vector<JsonValue>;
    using Object = std::map<std::string, JsonValue, std::less<>>;
    std::variant<std::nullptr_t, bool, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>> v = nullptr;
    bool numberText = false; // a string that was a number in the source

    const std::string *string() const { return std::get_if<std::string>(&v); }
    const Array *array() const
    {
        auto p = std::get_if<std::shared_ptr<Array>>(&v);
        return p ? p->get() : nullptr;
    }
    const Object *object() const
    {
        auto p = std::get_if<std::shared_ptr<Object>>(&v);
        return p ? p->get() : nullptr;
    }
    const JsonValue *member(std::string_view key) const
    {
        const Object *o = object();
        if (!o)
            return nullptr;
        const auto it = o->find(key);
        return it == o->end() ? nullptr : &it->second;
    }
};

// Parses one JSON value starting at `pos` (leading spaces skipped); `pos` ends after it.
// Throws std::runtime_error with the offset on malformed input.
JsonValue parseJson(std::string_view text, std::size_t &pos);

// The UTF-8 bytes of one code point.
std::string toUtf8(char32_t cp);

} // namespace qserver::dict
