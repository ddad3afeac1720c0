#include "services/portal_profile.h"

#include "base/page_events.h"
#include "services/reply_fields.h"
#include "services/service_requests.h"

namespace kavrel {

PortalProfile PortalProfile::decode(const Json& value) {
    PortalProfile profile;
    profile.nickname = reply::requiredText(value, "nickname");
    profile.skin = reply::requiredText(value, "skin");
    profile.bio = reply::requiredText(value, "bio");
    profile.achievements = reply::textList(reply::required(value, "achievements"));
    if (const Json* look = reply::field(value, "steamLook")) {
        std::map<std::string, std::string> entries;
        for (const auto& [key, text] : reply::object(*look).items()) entries[key] = reply::text(text);
        profile.steamLook = std::move(entries);
    }
    profile.avatar = reply::optionalText(value, "avatar");
    if (const Json* notes = reply::field(value, "notes")) {
        if (!notes->is_array()) reply::malformed();
        std::vector<Note> list;
        for (const auto& note : *notes)
            list.push_back({reply::requiredText(note, "id"), reply::requiredText(note, "body"),
                            reply::integer(reply::required(note, "created"))});
        profile.notes = std::move(list);
    }
    return profile;
}

Json PortalProfile::event() const {
    std::optional<Json> list;
    if (notes) {
        list = Json::array();
        for (const auto& note : *notes) list->push_back({{"id", note.id}, {"body", note.body}, {"created", note.created}});
    }
    std::optional<Json> look;
    if (steamLook) look = *steamLook;
    return event::portalProfile(nickname, skin, bio, achievements, std::move(look), avatar, std::move(list));
}

PortalCommunity::PortalCommunity(Ports ports, fs::path storage) : ports_(ports), storage_(std::move(storage)) {}

void PortalCommunity::communityAction(const Json& message) {
    auto request = integerAt(message, "req");
    const Json* query = objectAt(message, "query");
    if (!request || !query) return;
    auto answer = [&](const char* code) { ports_.events.emit(event::communityError(*request, code)); };
    auto token = socialSecret(storage_);
    if (!token) return answer("signin_required");
    std::string bytes;
    try {
        bytes = query->dump();
    } catch (const Json::exception&) {
        return answer("unavailable");
    }
    if (bytes.size() >= kCommunityQueryLimit) return answer("invalid_request");
    community(*request, std::move(bytes), *token);
}

Task PortalCommunity::community(std::int64_t request, std::string bytes, std::string token) {
    InFlight counted(inFlight_);
    Json event;
    try {
        auto exchange = serviceRequestAsync(ports_.main, {portalBase(ports_.settings) + "community", std::nullopt, bytes, token},
                                            ports_.settings);
        std::string reply = co_await exchange;
        if (socialSecret(storage_) != token) co_return;
        auto parsed = parseJson(reply);
        if (parsed && (parsed->is_object() || parsed->is_array()))
            event = event::community(request, std::move(*parsed));
        else
            event = event::communityError(request, "unavailable");
    } catch (...) {
        event = event::communityError(request, serviceErrorCode(std::current_exception()));
    }
    ports_.events.emit(event);
}

void PortalCommunity::syncPortalProfile(const Json& message) {
    auto token = socialSecret(storage_);
    if (!token) return;
    const Json* object = objectAt(message, "profile");
    if (!object) return;
    try {
        if (object->dump().size() > kPortalProfileLimit) return;
    } catch (const Json::exception&) {
        return;
    }
    profile(*object, *token);
}

Task PortalCommunity::profile(Json object, std::string token) {
    InFlight counted(inFlight_);
    try {
        auto exchange = portalRequestAsync(ports_.main, "profile", std::move(object), token, ports_.settings);
        std::string reply = co_await exchange;
        auto decoded = decodeReply<PortalProfile>(reply);
        if (socialSecret(storage_) != token) co_return;
        ports_.events.emit(decoded.event());
    } catch (...) {
        // A failed sync leaves the page's profile as it was.
    }
}

} // namespace kavrel
