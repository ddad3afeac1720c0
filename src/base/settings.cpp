#include "base/settings.h"

#include "platform/files.h"
#include "core/json.h"

#include <cstdlib>
#include <stdexcept>

namespace kavrel {

namespace {
void assign(std::string& field, const Json& value, const std::string& key) {
    if (!value.is_string()) throw SettingsError("setting " + key + " must be a string");
    field = value.get<std::string>();
}
void assign(double& field, const Json& value, const std::string& key) {
    if (!value.is_number()) throw SettingsError("setting " + key + " must be a number");
    field = value.get<double>();
}
[[maybe_unused]] void assign(std::int64_t& field, const Json& value, const std::string& key) {
    if (!value.is_number_integer()) throw SettingsError("setting " + key + " must be an integer");
    field = value.get<std::int64_t>();
}
} // namespace

void Settings::applyOverride(const std::string& jsonText) {
    auto parsed = parseJson(jsonText);
    if (!parsed || !parsed->is_object()) throw SettingsError("settings override is not a JSON object");
    for (const auto& [key, value] : parsed->items()) {
        bool known = false;
#define KAVREL_SETTING_ASSIGN(type, name, initial)                                                           \
    if (key == #name) {                                                                                      \
        assign(name, value, key);                                                                            \
        known = true;                                                                                        \
    }
        KAVREL_SETTINGS_FIELDS(KAVREL_SETTING_ASSIGN)
#undef KAVREL_SETTING_ASSIGN
        if (!known) throw SettingsError("unknown setting " + key);
    }
}

Settings Settings::load() {
    Settings settings;
#ifdef KAVREL_DEVELOPMENT
    if (const char* file = std::getenv("KAVREL_SETTINGS"); file && *file) {
        auto text = readFile(file);
        if (!text) throw SettingsError(std::string("cannot read settings override ") + file);
        settings.applyOverride(*text);
    }
#endif
    return settings;
}

} // namespace kavrel
