#pragma once
// The page's actions, read and validated. Parsing is pure: it decides which row of the vocabulary a
// message is and whether it passes that row's checks; performing it is the launcher's business. A
// message that fails gives nothing and is dropped without an answer.
#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kavrel {

// Facts about where a message came from, gathered by the launcher before parsing.
struct MessageOrigin {
    bool mainFrame = false;        // posted by the web view's main frame
    bool ownPage = false;          // the web view shows the launcher's own page
    bool launcherWindow = false;   // the main window is the launcher's own window class
};

// Index of a built-in pack in the order belqar, pelk-m, dravik.
enum class PackIndex { builtin = 0, pelkm = 1, dravik = 2 };

namespace action {
struct Ready {};
struct PackExport { std::string json; };
struct Modrinth { std::string project; };
struct Minimize {};
struct Zoom {};
struct Close {};
struct Desk { Json message; };
struct Personal { std::string action; Json message; };
struct Play { PackIndex pack; std::string nick; std::optional<std::string> resolution; };
struct UpdateControl { bool visible; };
struct UpdateLocation {};
struct UpdateEnable {};
struct UpdateCheck {};
struct TopupConfig {};
struct TopupOpen { std::int64_t amount; std::string method; };
struct Community { Json message; };
struct PortalProfile { Json message; };
struct ArtCredits {};
struct Sound {};
struct Profile { Json message; };
struct Social { std::string action; Json message; };
struct CosmeticAsset { std::string asset; };
struct Steam { std::string action; Json message; };
struct GameAsset { std::string action; PackIndex pack; };
struct CopyText { std::string text; };
} // namespace action

using PageAction =
    std::variant<action::Ready, action::PackExport, action::Modrinth, action::Minimize, action::Zoom, action::Close,
                 action::Desk, action::Personal, action::Play, action::UpdateControl, action::UpdateLocation,
                 action::UpdateEnable, action::UpdateCheck, action::TopupConfig, action::TopupOpen, action::Community,
                 action::PortalProfile, action::ArtCredits, action::Sound, action::Profile, action::Social,
                 action::CosmeticAsset, action::Steam, action::GameAsset, action::CopyText>;

inline constexpr size_t kPackExportLimit = 524'288;   // bytes of UTF-8
inline constexpr size_t kCopyTextLimit = 39'999;      // user-perceived characters

std::optional<PageAction> parsePageAction(const Json& body, const MessageOrigin& origin);

// Every action name the parser accepts, in the protocol's order. The page keeps the same list in
// resources/Web/shell/actions.js; a test holds the two together.
std::vector<std::string> pageActionNames();

} // namespace kavrel
