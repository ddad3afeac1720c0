#include "base/page_events.h"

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

Json portalProfile(const std::string& nickname, const std::string& skin, const std::string& bio,
                   const std::vector<std::string>& achievements, std::optional<Json> steamLook,
                   std::optional<std::string> avatar, std::optional<Json> notes) {
    Json event = ofKind("portal-profile");
    event["nickname"] = nickname;
    event["skin"] = skin;
    event["bio"] = bio;
    event["achievements"] = achievements;
    if (steamLook) event["steamLook"] = std::move(*steamLook);
    if (avatar) event["avatar"] = std::move(*avatar);
    if (notes) event["notes"] = std::move(*notes);
    return event;
}

Json community(std::int64_t rid, Json result) {
    Json event = ofKind("community");
    event["rid"] = rid;
    event["result"] = std::move(result);
    return event;
}

Json communityError(std::int64_t rid, const std::string& code) {
    Json event = ofKind("community");
    event["rid"] = rid;
    event["error"] = code;
    return event;
}

Json topupConfig(bool available) {
    Json event = ofKind("topup-config");
    event["available"] = available;
    return event;
}

Json topupConfigError() {
    Json event = ofKind("topup-config");
    event["error"] = true;
    return event;
}

namespace {
// The reply's own keys stay; the envelope and `request` win over keys of the same name.
Json accountReply(const char* kind, std::int64_t request, std::optional<Json> reply) {
    Json event = reply ? std::move(*reply) : Json{{"error", true}};
    event["kind"] = kind;
    event["request"] = request;
    return event;
}
} // namespace

Json steamList(std::int64_t request, std::optional<Json> reply) {
    return accountReply("steam-list", request, std::move(reply));
}
Json wallet(std::int64_t request, std::optional<Json> reply) { return accountReply("wallet", request, std::move(reply)); }
Json steamBanner(std::int64_t request, std::optional<Json> reply) {
    return accountReply("steam-banner", request, std::move(reply));
}

Json cosmeticArt(const std::string& asset, const std::string& data) {
    Json event = ofKind("cosmetic-art");
    event["asset"] = asset;
    event["data"] = data;
    return event;
}

Json cosmeticError(const std::string& asset, const std::string& message) {
    Json event = ofKind("cosmetic-error");
    event["asset"] = asset;
    event["message"] = message;
    return event;
}

Json socialFlow(Json flow, const std::string& mode, std::int64_t attempt) {
    flow["kind"] = "social-flow";
    flow["mode"] = mode;
    flow["attempt"] = attempt;
    return flow;
}

Json socialError(const std::string& message, const std::string& code, std::int64_t attempt) {
    Json event = ofKind("social-error");
    event["message"] = message;
    event["code"] = code;
    event["attempt"] = attempt;
    return event;
}

Json socialRestore() { return ofKind("social-restore"); }

Json socialAccount(const std::string& nickname, std::optional<std::vector<std::string>> providers) {
    Json event = ofKind("social-account");
    event["nickname"] = nickname;
    if (providers) event["providers"] = std::move(*providers);
    return event;
}

Json socialMail(const std::string& id, const std::string& status) {
    Json event = ofKind("social-mail");
    event["id"] = id;
    event["status"] = status;
    return event;
}

Json socialResult(const std::string& id, const std::string& status) {
    Json event = ofKind("social-result");
    event["id"] = id;
    event["status"] = status;
    return event;
}

Json socialSignedOut() { return ofKind("social-signed-out"); }

Json desk(std::int64_t rid, Json result) {
    Json event = ofKind("desk");
    event["rid"] = rid;
    event["result"] = std::move(result);
    return event;
}

Json personalAck(const std::string& token, std::optional<std::string> message) {
    Json event = ofKind("personal-ack");
    event["token"] = token;
    if (message) event["message"] = std::move(*message);
    return event;
}

Json personalError(const std::string& message, std::optional<std::string> token) {
    Json event = ofKind("personal-error");
    event["message"] = message;
    if (token) event["token"] = std::move(*token);
    return event;
}

Json personalProgress(const std::string& message, double fraction) {
    Json event = progress(message, fraction);
    event["personal"] = true;
    return event;
}

} // namespace kavrel::event
