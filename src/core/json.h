#pragma once
// The one access layer for untyped JSON (page messages, service replies): a key of the wrong type
// counts as missing.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kavrel {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The string at `key` of an object, or nothing when absent, not a string, or `value` is no object.
std::optional<std::string> stringAt(const Json& value, const char* key);
// A number that converts exactly to a signed 64-bit integer (1 and 1.0 do, 1.5 and 2^63 do not).
std::optional<std::int64_t> integerAt(const Json& value, const char* key);
// Exactly a boolean; numbers are not booleans.
std::optional<bool> booleanAt(const Json& value, const char* key);
// The object at `key`, or nothing.
const Json* objectAt(const Json& value, const char* key);

// The deepest nesting of arrays and objects parseJson builds by default.
inline constexpr size_t kMaxJsonDepth = 256;

// Parses text as JSON without throwing; nothing when it is not valid JSON or nests arrays and objects
// deeper than `maxDepth`.
std::optional<Json> parseJson(std::string_view text, size_t maxDepth = kMaxJsonDepth);

} // namespace kavrel
