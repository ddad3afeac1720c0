#pragma once
// The events the launcher sends the page, one builder per kind, so an event's keys are written once.
// Every value is what the page reads; the envelope ("kind") is added here.
#include "core/json.h"

#include <cstdint>
#include <string>

namespace kavrel::event {

// {"kind": "progress", "message", "fraction"}: a step of a start or an operation.
Json progress(const std::string& message, double fraction);
// A pack download's progress: "Скачиваем сборку " + name + "…", its fraction and the byte counts.
Json downloadProgress(const std::string& name, std::uint64_t received, std::uint64_t total, double speed);
// One failure, in the player's words.
Json error(const std::string& message);

// The full state; `busy` says whether a long operation holds the launcher.
struct StateFields {
    Json profile = Json::object();
    Json packs = Json::array();
    Json updates = Json::object();
    Json serverSeconds = Json::object();
    bool busy = false;
};
Json state(StateFields fields);
// One pack's row of the state's "packs".
Json packEntry(const std::string& id, const std::string& name, bool running, bool installed);

Json launching(const std::string& packName);
Json gameEnded(std::int64_t seconds);
Json signinRequired();
Json copied();
Json updateBusy();
Json launcherUpdate(Json updates);
Json communityBackgroundPoll();

} // namespace kavrel::event
