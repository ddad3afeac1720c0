// Outbound events: the envelope, progress, the error report and the full state.
#include "app/launcher.h"
#include "base/library_layout.h"
#include "desk/server_activity.h"

namespace kavrel {

void Launcher::emit(const Json& event) {
    // Invalid UTF-8 from a tool or a file must not stop an event; it is replaced, never thrown.
    host_.deliverEvent(event.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Launcher::progress(const std::string& message, double fraction) {
    std::weak_ptr<bool> alive = alive_;
    host_.post([this, alive, message, fraction] {
        if (auto stillAlive = alive.lock(); stillAlive && *stillAlive)
            emit({{"kind", "progress"}, {"message", message}, {"fraction", fraction}});
    });
}

void Launcher::downloadProgress(std::uint64_t received, std::uint64_t total, double speed, const std::string& name) {
    std::weak_ptr<bool> alive = alive_;
    host_.post([this, alive, received, total, speed, name] {
        auto stillAlive = alive.lock();
        if (!stillAlive || !*stillAlive) return;
        double fraction = static_cast<double>(received) / static_cast<double>(total);
        emit({{"kind", "progress"},
              {"message", "Скачиваем сборку " + name + "…"},
              {"fraction", fraction},
              {"received", received},
              {"total", total},
              {"speed", speed}});
    });
}

void Launcher::report(const std::exception_ptr& error) {
    busy = false;
    emit({{"kind", "error"}, {"message", errorText(error)}});
    sendState();
}

Json Launcher::stateEvent() {
    Json profile = Json::object();
    if (auto text = readFile(storage / "profile.json"))
        if (auto parsed = parseJson(*text); parsed && parsed->is_object()) profile = std::move(*parsed);

    Json packEntries = Json::array();
    fs::path library = instances();
    for (const GamePack* pack : packs()) {
        auto game = runningGames.find(pack->id);
        packEntries.push_back({{"id", pack->id},
                               {"name", pack->name},
                               {"running", game != runningGames.end() && game->second->isRunning()},
                               {"installed", isInstalled(instanceFolder(library, *pack))}});
    }

    Json seconds = Json::object();
    for (const auto& [name, value] : serverActivity(activityLedger())) seconds[name] = value;

    return {{"kind", "state"},
            {"profile", std::move(profile)},
            {"packs", std::move(packEntries)},
            {"updates", updates.state()},
            {"serverSeconds", std::move(seconds)}};
}

void Launcher::sendState() {
    updates.resumeWhenIdle();
    emit(stateEvent());
}

} // namespace kavrel
