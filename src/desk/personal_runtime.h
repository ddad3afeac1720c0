#pragma once
// One personal start: the Java the requested Minecraft version needs, the engine that lays out and
// starts the instance, and the stream of its events. The engine is ours ("Runtime/personal/engine.jar");
// the launcher only picks its Java, gives it the page's request on standard input and forwards what it
// prints.
#include "base/ports.h"
#include "core/fs.h"
#include "core/json.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kavrel {

inline constexpr const char* kNoPersonalJava = "Нет Java для этой системы.";
inline constexpr const char* kNoEngineOutcome = "Проверь Java и журнал Personal/engine.log.";
std::string personalJavaFailedMessage(int major);

// Where a personal start finds and keeps things.
struct PersonalPlaces {
    fs::path storage;       // the launcher's storage folder: "Personal" and "game.pid" live there
    fs::path resources;     // the application's resources: "Runtime/personal" (engine, catalogue)
    fs::path existingCache; // the player's Prism Launcher data folder, given to the engine
    fs::path personalRoot() const { return storage / "Personal"; }
    fs::path gamePID() const { return storage / "game.pid"; }
    fs::path shipped() const { return resources / "Runtime/personal"; }
};

// The Java majors of a start: the game's, and the one that runs the engine (17 where the game's is 8).
struct PersonalJavaChoice {
    int game = 17;
    int engine = 17;
};
PersonalJavaChoice personalJavaChoice(const std::string& version);

// The java executable of a personal runtime for `major`, installed from the catalogue
// "Runtime/personal/java.json" when its folder is not there yet. Blocks; throws.
fs::path personalJava(const PersonalPlaces& places, const Settings& settings, int major);

// The events of the complete lines at the front of `pending` (the engine's standard output as read so
// far), in order, with those lines taken off it; the unfinished last line stays. A line counts when it
// is a JSON object with a string "kind"; every other line is skipped. Never throws.
std::vector<Json> takeEngineEvents(std::string& pending);

// Runs the engine for the "personal-play" body and its serialised request until it ends, and returns
// its last outcome ("personal-end" or "personal-error"). Forwards progress and "personal-start" to the
// page in order, keeps the engine in the running-games table under "personal" and in "game.pid" while
// it runs. Blocks for the whole game; call it on a thread of its own. Throws.
Json runPersonal(const Ports& ports, const PersonalPlaces& places, const Json& body, const std::string& request);

// The whole personal start on a thread of its own, `busy` already set: runPersonal, then on the main
// thread the completion — `completed` set, the running-games entry and "game.pid" removed, `busy`
// cleared, the outcome (or the failure as "personal-error") emitted and the state sent. After the
// completion the thread only returns from posting it, so joining it then is immediate.
std::thread startPersonal(const Ports& ports, const PersonalPlaces& places, Json body, std::string request,
                          std::shared_ptr<std::atomic<bool>> completed);

} // namespace kavrel
