#include "core/json.h"

#include <algorithm>
#include <cmath>

namespace kavrel {

static const Json* member(const Json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> stringAt(const Json& value, const char* key) {
    const Json* v = member(value, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::int64_t> integerAt(const Json& value, const char* key) {
    const Json* v = member(value, key);
    if (!v) return std::nullopt;
    // Unsigned first: nlohmann counts unsigned numbers as integers too.
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        double d = v->get<double>();
        // 2^63 is exactly representable and already out of range; everything below it that is whole
        // converts exactly.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<bool> booleanAt(const Json& value, const char* key) {
    const Json* v = member(value, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

const Json* objectAt(const Json& value, const char* key) {
    const Json* v = member(value, key);
    return v && v->is_object() ? v : nullptr;
}

namespace {

// The deepest nesting of arrays and objects in JSON text, read lexically (brackets inside strings do not
// count), stopping as soon as it passes `limit`. Text that is not JSON gets some number; the parser
// refuses it anyway.
size_t nestingDepth(std::string_view text, size_t limit) {
    size_t depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

} // namespace

std::optional<Json> parseJson(std::string_view text, size_t maxDepth) {
    // Copying, comparing and serialising a value recurse once per level, so a value nested tens of
    // thousands deep would overflow the stack long after it was parsed; it is never built.
    if (nestingDepth(text, maxDepth) > maxDepth) return std::nullopt;
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

} // namespace kavrel
