#include "bridge/events.h"

namespace kavrel::event {

namespace {
Json ofKind(const char* kind) { return {{"kind", kind}}; }
} // namespace

Json progress(const std::string& message, double fraction) {
    Json event = ofKind("progress");
    event["message"] = message;
    event["fraction"] = fraction;
    return event;
}

Json downloadProgress(const std::string& name, std::uint64_t received, std::uint64_t total, double speed) {
    Json event = progress("Скачиваем сборку " + name + "…",
                          static_cast<double>(received) / static_cast<double>(total));
    event["received"] = received;
    event["total"] = total;
    event["speed"] = speed;
    return event;
}

Json error(const std::string& message) {
    Json event = ofKind("error");
    event["message"] = message;
    return event;
}

Json state(StateFields fields) {
    Json event = ofKind("state");
    event["profile"] = std::move(fields.profile);
    event["packs"] = std::move(fields.packs);
    event["updates"] = std::move(fields.updates);
    event["serverSeconds"] = std::move(fields.serverSeconds);
    event["busy"] = fields.busy;
    return event;
}

Json packEntry(const std::string& id, const std::string& name, bool running, bool installed) {
    return {{"id", id}, {"name", name}, {"running", running}, {"installed", installed}};
}

Json launching(const std::string& packName) {
    Json event = ofKind("launching");
    event["name"] = packName;
    return event;
}

Json gameEnded(std::int64_t seconds) {
    Json event = ofKind("gameEnded");
    event["seconds"] = seconds;
    return event;
}

Json signinRequired() { return ofKind("signin-required"); }
Json copied() { return ofKind("copied"); }
Json updateBusy() { return ofKind("update-busy"); }

Json launcherUpdate(Json updates) {
    Json event = ofKind("launcher-update");
    event["updates"] = std::move(updates);
    return event;
}

Json communityBackgroundPoll() { return ofKind("community-background-poll"); }

} // namespace kavrel::event
