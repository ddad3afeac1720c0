#pragma once
// Every host name, server address, fixed digest and tunable the launcher treats as a setting. Release
// values are compiled in. Development builds may replace any of them from a JSON file named by the
// environment variable KAVREL_SETTINGS (keys are the field names below); the page can never change them.
#include <cstdint>
#include <filesystem>
#include <string>

namespace kavrel {

// X(type, name, default). Keep one line per setting, grouped by the subsystem that reads it.
#define KAVREL_SETTINGS_FIELDS(X)                                                                            \
    /* page actions */                                                                                       \
    X(std::string, modrinthBase, "https://modrinth.com")                                                    \
    /* game servers (port 25565 is fixed) */                                                                 \
    X(std::string, moscowHost, "moscow.kavrel.games")                                                        \
    X(std::string, asiaHost, "asia.kavrel.games")                                                            \
    /* HTTP client and curl: an extra CA bundle (empty: the system's) */                                     \
    X(std::string, caBundle, "")                                                                             \
    /* download engine */                                                                                    \
    X(double, stallSeconds, 35)

struct Settings {
#define KAVREL_SETTING_MEMBER(type, name, value) type name = value;
    KAVREL_SETTINGS_FIELDS(KAVREL_SETTING_MEMBER)
#undef KAVREL_SETTING_MEMBER

    // The compiled-in values, with the development override applied when this build allows it.
    // A malformed override file is an error (a developer asked for it), reported by throwing.
    static Settings load();
    // Applies the keys of a JSON object; throws std::runtime_error on an unknown key or a wrong type.
    void applyOverride(const std::string& jsonText);
};

} // namespace kavrel
