// Page messages: where they come from, which row they are, and what each row does. Rows whose work
// belongs to subsystems not connected yet are validated and then dropped.
#include "app/desk_wiring.h"
#include "app/launcher.h"
#include "base/library_layout.h"
#include "ui/window_policy.h"

#include <type_traits>

namespace kavrel {

namespace {
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

constexpr size_t kProfileLimit = 999'999;
} // namespace

void Launcher::didReceiveScriptMessage(const Json& body, bool mainFrame) {
    MessageOrigin origin{mainFrame, isOwnPage(host_.currentPageUrl(), pageFile()), host_.hasLauncherWindow()};
    if (auto action = parsePageAction(body, origin)) perform(*action);
}

void Launcher::perform(const PageAction& pageAction) {
    std::visit(
        Overloaded{
            [&](const action::Ready&) {
                ready = true;
                sendState();
            },
            [&](const action::PackExport& a) { exportPack(a.json); },
            [&](const action::Modrinth& a) {
                host_.openUrl(settings.modrinthBase + (a.project.empty() ? "/mods" : "/mod/" + a.project));
            },
            [&](const action::Minimize&) { host_.minimizeWindow(); },
            [&](const action::Zoom&) { host_.zoomWindow(); },
            [&](const action::Close&) {
                if (applicationShouldTerminate()) host_.terminate();
            },
            [&](const action::UpdateControl& a) { host_.setUpdateControlVisible(a.visible); },
            [&](const action::UpdateLocation&) {
                host_.showAlert({"Как включить автообновление",
                                 "Закрой лаунчер, перетащи Kavrel Games из образа диска в папку «Программы» и открой "
                                 "приложение из этой папки. Если доступ ограничен, установи его в папку «Программы» "
                                 "своей учётной записи.",
                                 true});
            },
            [&](const action::UpdateEnable&) { updates.enableAutomatic(); },
            [&](const action::UpdateCheck&) {
                if (!busy && !hasGame() && runningGames.empty())
                    updates.check();
                else
                    emit({{"kind", "update-busy"}});
            },
            [&](const action::ArtCredits&) { host_.openPath(resources / "Web/art/ATTRIBUTION.txt"); },
            [&](const action::Sound&) { host_.beep(); },
            [&](const action::CopyText& a) {
                host_.setClipboardText(a.text);
                emit({{"kind", "copied"}});
            },
            [&](const action::Play& a) {
                start(pack(a.pack), a.nick, GameWindowSize::from(a.resolution, host_.visibleScreenSize()),
                      GameDestination::journey);
            },
            [&](const action::Profile& a) { saveProfile(a.message); },
            [&](const action::GameAsset& a) { openGameAsset(a.action, pack(a.pack)); },
            [&](const action::Desk& a) { desk_->desk.hubAction(a.message); },
            // Connected when their subsystems land: the start, the desk, personal instances, the
            // wallet, community, social sign-in, cosmetics and Steam.
            [&](const auto&) {},
        },
        pageAction);
}

void Launcher::exportPack(const std::string& json) {
    std::weak_ptr<bool> alive = alive_;
    host_.showSavePanel({"Kavrel Games.json", "application/json", "*.json"},
                        [this, alive, json](std::optional<fs::path> chosen) {
                            auto stillAlive = alive.lock();
                            if (!stillAlive || !*stillAlive || !chosen) return;
                            try {
                                atomicWrite(*chosen, json);
                            } catch (const std::exception& error) {
                                host_.showAlert({error.what(), "", false});
                            }
                        });
}

void Launcher::saveProfile(const Json& message) {
    const Json* profile = objectAt(message, "profile");
    if (!profile) return;
    std::string bytes = profile->dump(-1, ' ', false, Json::error_handler_t::replace);
    if (bytes.size() > kProfileLimit) {
        report(LauncherError("Локальный профиль достиг предельного размера."));
        return;
    }
    try {
        atomicWrite(storage / "profile.json", bytes);
    } catch (...) {
        report(std::current_exception());
    }
}

void Launcher::openGameAsset(const std::string& asset, const GamePack& gamePack) {
    fs::path folder = instance(gamePack);
    if (!isInstalled(folder)) {
        report(LauncherError("Сначала установи " + gamePack.name + "."));
        return;
    }
    fs::path game = gameFolder(folder);
    fs::path target = game;
    try {
        if (asset == "game-mods") {
            target = game / "mods";
        } else if (asset == "game-shaders") {
            target = game / "shaderpacks";
            createFolders(target);
        } else if (asset == "game-log") {
            target = folder / "kavrelgames-launch.log";
        }
    } catch (...) {
        report(std::current_exception());
        return;
    }
    std::error_code error;
    if (!fs::exists(target, error)) {
        report(LauncherError("Файл пока отсутствует."));
        return;
    }
    host_.openPath(target);
}

} // namespace kavrel
