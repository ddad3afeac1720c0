#include "runtime/forge.h"

#include "core/errors.h"
#include "core/json.h"
#include "platform/files.h"
#include "platform/process_runner.h"

#include <string_view>
#include <system_error>

namespace kavrel {

namespace {

// Builds a new string instead of replacing in place: GCC 12 at -O3 reports a false -Wrestrict
// inside std::string::replace (its bug 105651).
void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
    std::string result;
    size_t from = 0;
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, from)) {
        result.append(text, from, at - from).append(value);
        from = at + placeholder.size();
    }
    result.append(text, from);
    text = std::move(result);
}

// An object all of whose values are arrays of strings.
bool holdsOnlyStringLists(const Json& arguments) {
    if (!arguments.is_object()) return false;
    for (const auto& [key, list] : arguments.items()) {
        if (!list.is_array()) return false;
        for (const Json& element : list)
            if (!element.is_string()) return false;
    }
    return true;
}

} // namespace

bool gameUsesForge(const fs::path& instance) {
    const Json document = Json::parse(readFileOrThrow(instance / "mmc-pack.json"));
    const Json* components =
        document.is_object() && document.contains("components") ? &document["components"] : nullptr;
    if (!components || !components->is_array()) throw LauncherError(kOnlyMinecraft1201);
    for (const Json& component : *components)
        if (!component.is_object()) throw LauncherError(kOnlyMinecraft1201);

    const Json* minecraft = nullptr;
    std::vector<const Json*> extras;
    for (const Json& component : *components) {
        // Components without a string uid take part in neither search.
        auto uid = stringAt(component, "uid");
        if (!uid) continue;
        if (*uid == "net.minecraft") {
            if (!minecraft) minecraft = &component;
        } else if (*uid != "org.lwjgl3") {
            extras.push_back(&component);
        }
    }
    if (!minecraft || stringAt(*minecraft, "version") != "1.20.1") throw LauncherError(kOnlyMinecraft1201);
    if (extras.empty()) return false;
    if (extras.size() == 1 && stringAt(*extras[0], "uid") == "net.minecraftforge" &&
        stringAt(*extras[0], "version") == "47.4.28")
        return true;
    throw LauncherError(kOnlyPlainOrForge);
}

void installForge(const fs::path& java, const fs::path& libraries, const fs::path& runtime) {
    const fs::path marker = runtime / kForgeMarker;
    const fs::path clientJar = libraries / kForgeClientJar;
    if (anythingAt(marker, Links::follow) && anythingAt(clientJar, Links::follow)) return;

    // The installer registers the version in the launcher profile and refuses to run without one.
    const fs::path profiles = runtime / kLauncherProfiles;
    if (!anythingAt(profiles, Links::follow)) atomicWrite(profiles, "{\"profiles\":{}}\n");

    // The log keeps only the last run, which is the one the failure message sends the player to.
    const fs::path logPath = runtime / kForgeInstallLog;
    atomicWrite(logPath, "");
    FileDescriptor log = openFile(logPath, {OpenMode::append});

    try {
        run(java.string(),
            {"-jar", (libraries / installerPath).string(), "--installClient", runtime.string(), "--offline"},
            runtime, log.get());
    } catch (...) {
        throw LauncherError(kForgeInstallFailed);
    }
    if (!anythingAt(clientJar, Links::follow)) throw LauncherError(kForgeClientMissing);
    atomicWrite(marker, "");
}

ForgeLaunch forgeLaunch(const fs::path& libraries) {
    const std::string text =
        run("/usr/bin/unzip", {"-p", (libraries / installerPath).string(), "version.json"});
    const Json document = Json::parse(text);

    if (!document.is_object() || !document.contains("mainClass") || !document["mainClass"].is_string() ||
        !document.contains("arguments"))
        throw LauncherError(kForgeParametersUnreadable);
    const Json& arguments = document["arguments"];
    if (!holdsOnlyStringLists(arguments) || !arguments.contains("jvm") || !arguments.contains("game"))
        throw LauncherError(kForgeParametersUnreadable);

    ForgeLaunch launch;
    launch.mainClass = document["mainClass"].get<std::string>();
    launch.gameArguments = arguments["game"].get<std::vector<std::string>>();
    for (std::string argument : arguments["jvm"].get<std::vector<std::string>>()) {
        replaceAll(argument, "${library_directory}", libraries.string());
        replaceAll(argument, "${classpath_separator}", ":");
        replaceAll(argument, "${version_name}", "1.20.1");
        launch.jvmArguments.push_back(std::move(argument));
    }
    return launch;
}

} // namespace kavrel
