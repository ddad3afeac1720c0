#include "services/service_requests.h"
#include "platform/files.h"

#include "core/text.h"
#include "platform/http.h"

#include <chrono>

namespace kavrel {

namespace {

constexpr std::chrono::milliseconds kServiceTimeout{14'000};

// A JSON object whose values are all text, or nothing.
std::optional<Json> textObject(const std::string& bytes) {
    auto parsed = parseJson(bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    for (const auto& [key, value] : parsed->items())
        if (!value.is_string()) return std::nullopt;
    return parsed;
}

// Appends path components, as a URL's appendingPathComponent does: exactly one "/" between.
std::string appendPath(std::string base, const std::string& path) {
    if (!base.empty() && base.back() != '/') base += '/';
    size_t start = 0;
    while (start < path.size() && path[start] == '/') ++start;
    return base + path.substr(start);
}

} // namespace

std::optional<std::string> socialSecret(const fs::path& storage) {
    auto text = readFile(storage / "Auth/social.session");
    if (!text || !wholeMatch("^[A-Za-z0-9_-]{43}$", *text)) return std::nullopt;
    return text;
}

std::string serviceRequest(const ServiceCall& call, const Settings& settings) {
    HttpRequest request;
    request.url = call.url;
    request.timeout = kServiceTimeout;
    if (call.secret) request.headers.emplace_back("Authorization", "Bearer " + *call.secret);
    if (call.body) {
        Json object = Json::object();
        for (const auto& [key, value] : *call.body) object[key] = value;
        request.method = "POST";
        request.body = object.dump(); // throws on text that is not UTF-8: nothing is sent
        request.headers.emplace_back("Content-Type", "application/json");
    } else if (call.jsonBody) {
        request.method = "POST";
        request.body = *call.jsonBody;
        request.headers.emplace_back("Content-Type", "application/json");
    }

    HttpResponse response = httpExchange(request, {settings.caBundle});
    if (response.status < 100) throw GameAuthError("unavailable"); // no HTTP reply
    if (response.status >= 200 && response.status <= 299) return std::move(response.body);
    if (auto object = textObject(response.body))
        if (auto code = stringAt(*object, "error")) throw GameAuthError(*code);
    throw GameAuthError("unavailable");
}

std::string serviceErrorCode(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const GameAuthError& auth) {
        return auth.code;
    } catch (...) {
        return "unavailable";
    }
}

std::string portalBase(const Settings& settings) { return GameAuth::service(settings) + "/portal/"; }

std::string socialRequest(const std::string& path, const std::optional<std::map<std::string, std::string>>& body,
                          const std::optional<std::string>& secret, const Settings& settings) {
    return serviceRequest({appendPath(GameAuth::service(settings), path), body, std::nullopt, secret}, settings);
}

std::string portalRequest(const std::string& path, const std::optional<Json>& body,
                          const std::optional<std::string>& secret, const Settings& settings) {
    std::optional<std::string> bytes;
    if (body) bytes = body->dump(); // the writer's error propagates before anything is sent
    return serviceRequest({portalBase(settings) + path, std::nullopt, bytes, secret}, settings);
}

} // namespace kavrel
