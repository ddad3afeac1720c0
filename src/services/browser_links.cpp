#include "services/browser_links.h"

#include "core/text.h"
#include "platform/curl_library.h"

#include <algorithm>

namespace kavrel {

namespace {

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

struct Authority {
    std::string host;
    std::string port;
};

Authority splitAuthority(std::string text) {
    if (auto scheme = text.find("://"); scheme != std::string::npos) text = text.substr(scheme + 3);
    if (auto slash = text.find('/'); slash != std::string::npos) text = text.substr(0, slash);
    Authority authority{text, ""};
    if (auto colon = text.rfind(':'); colon != std::string::npos) {
        authority.host = text.substr(0, colon);
        authority.port = text.substr(colon + 1);
    }
    authority.host = lowerAscii(authority.host);
    return authority;
}

} // namespace

std::optional<LinkParts> parseLink(const std::string& url) {
    auto parsed = CurlUrl::parse(url, CURLU_PATH_AS_IS);
    if (!parsed) return std::nullopt;
    auto scheme = parsed->part(CURLUPART_SCHEME);
    auto host = parsed->part(CURLUPART_HOST);
    auto path = parsed->part(CURLUPART_PATH);
    if (!scheme || !host || !path) return std::nullopt;
    LinkParts link;
    // curl lower-cases the scheme; the rule wants it exactly as written.
    link.scheme = url.substr(0, std::min(url.size(), scheme->size()));
    link.host = lowerAscii(*host);
    link.port = parsed->part(CURLUPART_PORT).value_or("");
    link.hasUser = parsed->part(CURLUPART_USER).has_value() || parsed->part(CURLUPART_PASSWORD).has_value();
    link.hasFragment = parsed->part(CURLUPART_FRAGMENT).has_value() || url.find('#') != std::string::npos;
    link.path = *path;
    return link;
}

bool onAuthority(const LinkParts& link, const std::string& authority) {
    Authority wanted = splitAuthority(authority);
    std::string port = link.port.empty() ? "443" : link.port;
    return link.host == wanted.host && port == (wanted.port.empty() ? "443" : wanted.port);
}

bool isOpenableSignInUrl(const std::string& url, const Settings& settings) {
    auto link = parseLink(url);
    if (!link || link->scheme != "https" || link->hasUser) return false;
    return onAuthority(*link, settings.serviceOrigin) || onAuthority(*link, settings.packMirrorOrigin) ||
           onAuthority(*link, settings.telegramLinkHost);
}

bool isTelegramBotLink(const std::string& url, const Settings& settings) {
    auto link = parseLink(url);
    if (!link || link->scheme != "https" || link->hasUser || link->hasFragment) return false;
    Authority wanted = splitAuthority(settings.telegramLinkHost);
    if (link->host != wanted.host || link->port != wanted.port) return false;
    return wholeMatch("^/[A-Za-z0-9_]{5,32}$", link->path);
}

} // namespace kavrel
