#include "services/social_signin.h"

#include "base/page_events.h"
#include "core/errors.h"
#include "core/text.h"
#include "platform/files.h"
#include "services/browser_links.h"
#include "services/game_auth.h"
#include "services/reply_fields.h"
#include "services/service_requests.h"


namespace kavrel {

namespace {

constexpr const char* kNicknamePattern = "^[A-Za-z0-9_]{3,16}$";
constexpr const char* kLinkCodePattern = "^[A-Za-z0-9_-]{43}$";

using TextFields = std::map<std::string, std::string>;

} // namespace

SocialFlow SocialFlow::decode(const Json& value) {
    SocialFlow flow;
    flow.id = reply::requiredText(value, "id");
    flow.proof = reply::requiredText(value, "proof");
    flow.expires = reply::integer(reply::required(value, "expires"));
    flow.browserUrl = reply::requiredText(value, "browserUrl");
    flow.telegramUrl = reply::optionalText(value, "telegramUrl");
    flow.qrUrl = reply::optionalText(value, "qrUrl");
    const Json& providers = reply::object(reply::required(value, "providers"));
    for (const auto& [name, offered] : providers.items()) flow.providers[name] = reply::truth(offered);
    return flow;
}

Json SocialFlow::forPage() const {
    Json providerFlags = Json::object();
    for (const auto& [name, offered] : providers) providerFlags[name] = offered;
    return {{"id", id},
            {"expires", expires},
            {"telegram", telegramUrl.has_value()},
            {"providers", providerFlags},
            {"qr", qrUrl.value_or("")}};
}

SocialPickup SocialPickup::decode(const Json& value) {
    return {reply::requiredText(value, "status"), reply::optionalText(value, "session"),
            reply::optionalText(value, "nickname")};
}

SocialIdentity SocialIdentity::decode(const Json& value) {
    return {reply::requiredText(value, "nickname"), reply::textList(reply::required(value, "providers"))};
}

SocialSignIn::SocialSignIn(Ports ports, Host& host, fs::path storage)
    : ports_(ports), host_(host), storage_(std::move(storage)) {}

void SocialSignIn::socialAction(const std::string& action, const Json& message) {
    if (action == "social-ready") {
        restore();
    } else if (action == "social-start") {
        start(message);
    } else if (action == "social-open") {
        open(message);
    } else if (action == "social-email") {
        email(message);
    } else if (action == "social-poll" || action == "social-finish") {
        pickup(message);
    } else if (action == "social-cancel") {
        socialAttempt_.reset();
        socialFlow_.reset();
    } else if (action == "social-logout") {
        logout();
    }
}

const SocialFlow* SocialSignIn::namedFlow(const Json& message) const {
    auto id = stringAt(message, "id");
    if (!socialFlow_ || !id || *id != socialFlow_->id) return nullptr;
    return &*socialFlow_;
}

void SocialSignIn::emitError(const std::exception_ptr& error, std::int64_t attempt) {
    ports_.events.emit(event::socialError(errorText(error), serviceErrorCode(error), attempt));
}

Task SocialSignIn::restore() {
    auto token = socialSecret(storage_);
    if (!token) {
        ports_.events.emit(event::socialRestore());
        co_return;
    }
    InFlight counted(inFlight_);
    try {
        auto request = socialRequestAsync(ports_.main, "social/session", std::nullopt, *token, ports_.settings);
        std::string bytes = co_await request;
        auto identity = decodeReply<SocialIdentity>(bytes);
        ports_.events.emit(event::socialAccount(identity.nickname, identity.providers));
    } catch (const GameAuthError& error) {
        // Only the session the service refused goes: a sign-in that completed meanwhile stored another.
        if (error.code == "signin_required" && socialSecret(storage_) == token) removeToken();
    } catch (...) {
        // Offline or a reply that cannot be read: the token stays for the next start.
    }
    ports_.events.emit(event::socialRestore());
}

Task SocialSignIn::start(Json message) {
    auto mode = stringAt(message, "mode");
    if (!mode || (*mode != "login" && *mode != "register" && *mode != "link")) co_return;
    std::int64_t reported = integerAt(message, "attempt").value_or(0);
    TextFields body{{"mode", *mode}};
    if (*mode == "link") {
        auto nick = stringAt(message, "nick");
        if (!nick || !wholeMatch(kNicknamePattern, *nick)) {
            emitError(std::make_exception_ptr(GameAuthError("legacy_device_required")), reported);
            co_return;
        }
        body["nick"] = *nick;
        auto link = stringAt(message, "link");
        if (link && wholeMatch(kLinkCodePattern, *link)) {
            body["link"] = *link;
        } else if (auto device = GameAuth(storage_, ports_.settings).existingDevice(*nick)) {
            body["device"] = *device;
        } else {
            emitError(std::make_exception_ptr(GameAuthError("legacy_device_required")), reported);
            co_return;
        }
    }
    auto attempt = integerAt(message, "attempt");
    if (!attempt) co_return;

    socialAttempt_ = *attempt;
    InFlight counted(inFlight_);
    try {
        auto request = socialRequestAsync(ports_.main, "social/start", body, std::nullopt, ports_.settings);
        std::string bytes = co_await request;
        auto flow = decodeReply<SocialFlow>(bytes);
        if (socialAttempt_ != *attempt) co_return;
        Json event = event::socialFlow(flow.forPage(), *mode, *attempt);
        socialFlow_ = std::move(flow);
        ports_.events.emit(event);
    } catch (...) {
        emitError(std::current_exception(), *attempt);
    }
}

void SocialSignIn::open(const Json& message) {
    const SocialFlow* flow = namedFlow(message);
    if (!flow) return;
    const std::optional<std::string> url =
        stringAt(message, "provider") == "telegram" ? flow->telegramUrl : std::optional(flow->browserUrl);
    if (!url || !isOpenableSignInUrl(*url, ports_.settings)) return;
    host_.openUrl(*url);
}

Task SocialSignIn::email(Json message) {
    const SocialFlow* flow = namedFlow(message);
    if (!flow) co_return;
    std::string id = flow->id;
    TextFields body{{"id", id},
                    {"proof", flow->proof},
                    {"action", stringAt(message, "operation").value_or("")},
                    {"email", stringAt(message, "email").value_or("")},
                    {"code", stringAt(message, "code").value_or("")}};
    std::int64_t attempt = integerAt(message, "attempt").value_or(0);
    InFlight counted(inFlight_);
    try {
        auto request = socialRequestAsync(ports_.main, "social/email", body, std::nullopt, ports_.settings);
        std::string bytes = co_await request;
        auto answer = decodeReply<SocialPickup>(bytes);
        if (!socialFlow_ || socialFlow_->id != id) co_return;
        ports_.events.emit(event::socialMail(id, answer.status));
    } catch (...) {
        emitError(std::current_exception(), attempt);
    }
}

Task SocialSignIn::pickup(Json message) {
    const SocialFlow* flow = namedFlow(message);
    if (!flow) co_return;
    std::string id = flow->id;
    TextFields body{{"id", id}, {"proof", flow->proof}};
    for (const char* key : {"nick", "password", "otp"})
        if (auto value = stringAt(message, key)) body[key] = *value;
    std::int64_t attempt = integerAt(message, "attempt").value_or(0);
    InFlight counted(inFlight_);
    try {
        auto request = socialRequestAsync(ports_.main, "social/pickup", body, std::nullopt, ports_.settings);
        std::string bytes = co_await request;
        auto answer = decodeReply<SocialPickup>(bytes);
        if (!socialFlow_ || socialFlow_->id != id) co_return;
        if (answer.status != "complete" || !answer.session || !answer.nickname) {
            ports_.events.emit(event::socialResult(id, answer.status));
            co_return;
        }
        try {
            storeToken(*answer.session);
        } catch (const std::exception& error) {
            ports_.events.emit(event::socialError(error.what(), "unavailable", attempt));
            co_return;
        }
        socialFlow_.reset();
        ports_.events.emit(event::socialAccount(*answer.nickname));
    } catch (...) {
        emitError(std::current_exception(), attempt);
    }
}

Task SocialSignIn::logout() {
    if (auto token = socialSecret(storage_)) {
        InFlight counted(inFlight_);
        try {
            auto request = socialRequestAsync(ports_.main, "social/logout", TextFields{}, *token, ports_.settings);
            co_await request;
        } catch (...) {
            // Signed out here whatever the service says: the token goes below.
        }
    }
    removeToken();
    socialFlow_.reset();
    ports_.events.emit(event::socialSignedOut());
}

void SocialSignIn::storeToken(const std::string& session) {
    GameAuth auth(storage_, ports_.settings);
    auth.privateStorage();
    fs::path file = auth.storage() / "social.session";
    atomicWrite(file, session, fs::perms(0600));
    std::error_code error;
    fs::permissions(file, fs::perms(0600), fs::perm_options::replace, error);
    if (error) throwSystemError(error, file.string());
}

void SocialSignIn::removeToken() {
    std::error_code ignored;
    fs::remove(storage_ / "Auth/social.session", ignored);
}

} // namespace kavrel
