// The sandbox's sign-in world beyond the auth service's endpoints: the Telegram-like page a player
// reaches by the flow's short link, the revocation of sessions (for scripts and tests), and the count
// of bearer tokens each host received, which shows where the launcher sends the player's token.
#include "server.h"

#include "content.h"

#include <httplib.h>

namespace kavrel::sandbox {

namespace {

// The bot a flow's short link names on the short-link host.
constexpr const char* kSignInBot = "/KavrelSandboxAuthBot";

SandboxServer::Reply page(const std::string& title, const std::string& content) {
    SandboxServer::Reply reply;
    reply.type = "text/html; charset=utf-8";
    reply.body = "<!doctype html><html lang=\"ru\"><meta charset=\"utf-8\"><title>" + title +
                 "</title><body style=\"font-family:sans-serif;max-width:32em;margin:3em auto\"><h1>" + title +
                 "</h1>" + content + "</body></html>\n";
    return reply;
}

} // namespace

std::string SandboxServer::telegramLink(const std::string& flow) const {
    return origin(hosts::telegram) + kSignInBot + "?start=" + flow;
}

SandboxServer::Reply SandboxServer::telegram(const httplib::Request& request) {
    if (request.path == kSignInBot) {
        // The bot's sign-in: the provider page of the flow its start parameter names, as Telegram.
        httplib::Request signIn = request;
        signIn.params.emplace("flow", request.get_param_value("start"));
        signIn.params.emplace("provider", "telegram");
        return social("browser", signIn);
    }
    return page("Оплата в песочнице", "<p>Здесь бот принял бы оплату. В песочнице деньги не списываются.</p>");
}

std::optional<SandboxServer::Reply> SandboxServer::socialAdmin(const httplib::Request& request) {
    if (request.path == "/bearer" && request.method == "GET") {
        Reply counts;
        counts.body = bearer_.describe().dump();
        return counts;
    }
    if (request.path != "/sessions/revoke" || request.method != "POST") return std::nullopt;
    // {"token"} ends one session, {"nickname"} every session of that player.
    auto body = parseJson(request.body);
    Reply reply;
    if (!body || !body->is_object()) {
        reply.status = 400;
        reply.body = Json{{"error", "the body is not a JSON object"}}.dump();
        return reply;
    }
    size_t ended = 0;
    if (auto token = stringAt(*body, "token")) ended += accounts_.endSession(*token);
    if (auto nickname = stringAt(*body, "nickname")) ended += accounts_.endSessionsOf(*nickname);
    reply.body = Json{{"ended", ended}}.dump();
    return reply;
}

void SandboxServer::countBearer(const std::string& host, const httplib::Request& request) {
    if (request.get_header_value("Authorization").starts_with("Bearer ")) bearer_.count(host, request.path);
}

} // namespace kavrel::sandbox
