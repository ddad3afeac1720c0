#pragma once
// The events the launcher sends the page, one builder per kind, so an event's keys are written once.
// Every value is what the page reads; the envelope ("kind") is added here.
#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The portal: the player's profile (optional keys only when the reply had them) and the answer to a
// community query, `result` or an error code.
Json portalProfile(const std::string& nickname, const std::string& skin, const std::string& bio,
                   const std::vector<std::string>& achievements, std::optional<Json> steamLook,
                   std::optional<std::string> avatar, std::optional<Json> notes);
Json community(std::int64_t rid, Json result);
Json communityError(std::int64_t rid, const std::string& code);

// Whether the wallet can be topped up now; the error form says the service or the order failed.
Json topupConfig(bool available);
Json topupConfigError();

// The maker's account answers: the service's reply object with the envelope and the page's
// `request`; without a reply, {"error": true}.
Json steamList(std::int64_t request, std::optional<Json> reply);
Json wallet(std::int64_t request, std::optional<Json> reply);
Json steamBanner(std::int64_t request, std::optional<Json> reply);
// A cosmetic's picture as a data URL, or why it cannot be shown.
Json cosmeticArt(const std::string& asset, const std::string& data);
Json cosmeticError(const std::string& asset, const std::string& message);

// Social sign-in. `flow` is the flow's own page-facing keys.
Json socialFlow(Json flow, const std::string& mode, std::int64_t attempt);
Json socialError(const std::string& message, const std::string& code, std::int64_t attempt);
Json socialRestore();
Json socialAccount(const std::string& nickname, std::optional<std::vector<std::string>> providers = std::nullopt);
Json socialMail(const std::string& id, const std::string& status);
Json socialResult(const std::string& id, const std::string& status);
Json socialSignedOut();

// The desk's answer to request `rid`.
Json desk(std::int64_t rid, Json result);
// Personal instances: an upload's acknowledgement (with a message when it failed), a refusal or a
// failed start (with the page's token when it was refused), and a step of the personal start.
Json personalAck(const std::string& token, std::optional<std::string> message = std::nullopt);
Json personalError(const std::string& message, std::optional<std::string> token = std::nullopt);
Json personalProgress(const std::string& message, double fraction);

} // namespace kavrel::event
