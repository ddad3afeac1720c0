#include "desk/personal_runtime.h"

#include "base/page_events.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_runner.h"
#include "runtime/download_engine.h"

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <thread>

namespace kavrel {

namespace {

constexpr const char* kBundleJava = "Contents/Home/bin/java";
constexpr const char* kPersonalKey = "personal";
constexpr int kJavaDownloadSeconds = 300;

// An absolute URL with a scheme and a host, without spaces or control characters.
bool isValidUrl(const std::string& url) {
    return wholeMatch("^[A-Za-z][A-Za-z0-9+.-]*://[^/?#\\s]+([/?#][^\\s]*)?$", url);
}

Json readCatalogue(const fs::path& file) {
    auto parsed = parseJson(readFileOrThrow(file));
    if (!parsed) throwErrno(EINVAL, file.string());
    return *parsed;
}

// Writes the whole request and ends the input; an engine that stopped reading loses the rest, which
// its own outcome (or the lack of one) then reports.
void writeRequest(FileDescriptor input, const std::string& request) {
    try {
        writeToChild(input.get(), request, "engine");
    } catch (...) {
    }
    input.reset();
}

} // namespace

std::string personalJavaFailedMessage(int major) {
    return "Не удалось установить Java " + std::to_string(major) + ". Проверь подключение и свободное место.";
}

std::vector<Json> takeEngineEvents(std::string& pending) {
    std::vector<Json> events;
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        auto parsed = parseJson(std::string_view(pending).substr(start, end - start));
        if (parsed && parsed->is_object() && stringAt(*parsed, "kind")) events.push_back(std::move(*parsed));
    }
    pending.erase(0, start);
    return events;
}

PersonalJavaChoice personalJavaChoice(const std::string& version) {
    for (const char* modern : {"1.21.4", "1.21.1", "1.21", "1.20.6"})
        if (version == modern) return {21, 21};
    for (const char* legacy : {"1.8.9", "1.12.2", "1.16.5"})
        if (version == legacy) return {8, 17};
    return {17, 17};
}

fs::path personalJava(const PersonalPlaces& places, const Settings& settings, int major) {
    const Json catalogue = readCatalogue(places.shipped() / "java.json");
    const std::string key = std::to_string(major) + "-mac-x64";
    if (!catalogue.is_object()) throw LauncherError(kNoPersonalJava);
    for (const auto& [name, entry] : catalogue.items())
        if (!entry.is_object()) throw LauncherError(kNoPersonalJava);
    auto found = catalogue.find(key);
    if (found == catalogue.end()) throw LauncherError(kNoPersonalJava);
    auto sha256 = stringAt(*found, "sha256");
    auto url = stringAt(*found, "url");
    // The digest names the install folder, so it must be a digest and nothing that reads as a path.
    if (!sha256 || !isLowerHex(*sha256, 64) || !url || !isValidUrl(*url)) throw LauncherError(kNoPersonalJava);

    const fs::path javaFolder = places.personalRoot() / "java";
    createFolders(javaFolder);
    const fs::path home = javaFolder / (key + "-" + sha256->substr(0, 10));
    if (isExecutableFile(home / kBundleJava)) return home / kBundleJava;

    const fs::path staging = javaFolder / uuidString();
    createFolders(staging);
    RemovedOnExit removeStaging(staging);
    try {
        const fs::path archive = staging / "java.tar.gz";
        runtimeDownload(settings, *url, *sha256, archive, kJavaDownloadSeconds, [&] {
            try {
                return digest(archive) == *sha256;
            } catch (...) {
                return false;
            }
        });
        run("/usr/bin/tar", {"-xzf", archive.string(), "-C", staging.string()});

        std::error_code error;
        fs::directory_iterator entries(staging, error);
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            const fs::path bundle = entries->path();
            if (!isExecutableFile(bundle / kBundleJava)) continue;
            if (fs::exists(fs::symlink_status(home, error)))
                replaceItem(home, bundle);
            else
                renameItem(bundle, home, {RenameMode::noReplace});
            return home / kBundleJava;
        }
    } catch (...) {
    }
    throw LauncherError(personalJavaFailedMessage(major));
}

Json runPersonal(const Ports& ports, const PersonalPlaces& places, const Json& body, const std::string& request) {
    const Json* requestObject = objectAt(body, "request");
    const std::string version = requestObject ? stringAt(*requestObject, "version").value_or("") : "";
    const PersonalJavaChoice choice = personalJavaChoice(version);

    ports.main.post([&events = ports.events, major = choice.game] {
        events.emit(event::personalProgress("Проверяем Java " + std::to_string(major) + "…", 0.03));
    });

    const fs::path root = places.personalRoot();
    createFolders(root);
    const fs::path gameJava = personalJava(places, ports.settings, choice.game);
    const fs::path engineJava =
        choice.engine == choice.game ? gameJava : personalJava(places, ports.settings, choice.engine);

    const fs::path logPath = root / "engine.log";
    atomicWrite(logPath, "");
    FileDescriptor log = openFile(logPath, {OpenMode::append});

    const fs::path shipped = places.shipped();
    ProcessSpawnOptions options;
    options.executable = engineJava.string();
    options.arguments = {"-Xmx384m",
                         "-Dfile.encoding=UTF-8",
                         "-cp",
                         (shipped / "engine.jar").string() + ":" + (shipped / "gson-2.11.0.jar").string(),
                         "Engine",
                         gameJava.string(),
                         root.string(),
                         places.existingCache.string()};
    options.directory = root;
    options.input = Stdio::pipe();
    options.output = Stdio::pipe();
    options.error = Stdio::to(log.get());
    ChildProcess engine = spawnProcess(options);

    auto process = std::make_shared<GameProcess>(engine.pid);
    try {
        atomicWrite(places.gamePID(), std::to_string(engine.pid));
    } catch (...) {
    }
    ports.main.post([&games = ports.games, process] { games.add(kPersonalKey, process); });

    std::thread writer(writeRequest, std::move(engine.input), request);

    std::optional<Json> outcome;
    std::string pending;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        size_t n = 0;
        try {
            n = readSome(engine.output.get(), buffer.data(), buffer.size(), "engine");
        } catch (...) {
            // A broken output ends the reading like its end does; the wait below still reaps the engine.
        }
        if (n == 0) break;
        pending.append(buffer.data(), n);
        for (Json& event : takeEngineEvents(pending)) {
            const std::string kind = event["kind"];
            if (kind == "personal-end" || kind == "personal-error") {
                outcome = std::move(event);
            } else if (kind == "personal-start") {
                ports.main.post([&busy = ports.busy, &events = ports.events, event = std::move(event)] {
                    busy.setBusy(false);
                    events.emit(event);
                });
            } else if (kind == "personal-world" || kind == "personal-snapshot" || kind == "progress") {
                ports.main.post([&events = ports.events, event = std::move(event)] { events.emit(event); });
            }
        }
    }
    engine.output.reset();
    writer.join();
    engine.wait();
    process->markEnded();
    log.reset();

    if (!outcome) throw LauncherError(kNoEngineOutcome);
    return *outcome;
}

std::thread startPersonal(const Ports& ports, const PersonalPlaces& places, Json body, std::string request,
                          std::shared_ptr<std::atomic<bool>> completed) {
    return std::thread([ports, places, body = std::move(body), request = std::move(request), completed] {
        Json event;
        try {
            event = runPersonal(ports, places, body, request);
        } catch (...) {
            event = event::personalError(errorText(std::current_exception()));
        }
        ports.main.post([ports, gamePID = places.gamePID(), event = std::move(event), completed] {
            completed->store(true);
            if (auto registered = ports.games.find(kPersonalKey)) {
                ports.games.remove(kPersonalKey);
                if (readFile(gamePID) == std::to_string(registered->pid())) removeQuietly(gamePID);
            }
            ports.busy.setBusy(false);
            ports.events.emit(event);
            ports.events.sendState();
        });
    });
}

} // namespace kavrel
