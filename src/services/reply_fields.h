#pragma once
// Typed reads of a service reply's fields for the records' decode functions: a required field that is
// missing or of the wrong type throws DecodingError; an optional one may be absent or null. Unknown
// keys are ignored. The error's text never quotes the reply, which may carry a secret.
#include "core/json.h"
#include "services/game_auth.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::reply {

[[noreturn]] inline void malformed() { throw DecodingError("Ответ сервиса не удалось прочитать."); }

inline const Json& object(const Json& value) {
    if (!value.is_object()) malformed();
    return value;
}

// The field, or nothing when it is absent or null.
inline const Json* field(const Json& value, const char* key) {
    auto found = object(value).find(key);
    if (found == value.end() || found->is_null()) return nullptr;
    return &*found;
}

inline const Json& required(const Json& value, const char* key) {
    const Json* found = field(value, key);
    if (!found) malformed();
    return *found;
}

inline std::string text(const Json& value) {
    if (!value.is_string()) malformed();
    return value.get<std::string>();
}

inline std::int64_t integer(const Json& value) {
    Json holder{{"v", value}};
    auto number = integerAt(holder, "v");
    if (!number) malformed();
    return *number;
}

inline bool truth(const Json& value) {
    if (!value.is_boolean()) malformed();
    return value.get<bool>();
}

inline std::vector<std::string> textList(const Json& value) {
    if (!value.is_array()) malformed();
    std::vector<std::string> list;
    for (const auto& item : value) list.push_back(text(item));
    return list;
}

inline std::string requiredText(const Json& value, const char* key) { return text(required(value, key)); }

inline std::optional<std::string> optionalText(const Json& value, const char* key) {
    const Json* found = field(value, key);
    if (!found) return std::nullopt;
    return text(*found);
}

} // namespace kavrel::reply
