// Page messages: where they come from, which row they are, and which part does the work. Every action
// has its own overload and there is no catch-all, so an action without a handler does not compile.
#include "app/launcher.h"
#include "platform/files.h"

#include "base/library_layout.h"
#include "base/page_events.h"
#include "core/errors.h"
#include "platform/window_policy.h"

namespace kavrel {

namespace {

constexpr size_t kProfileLimit = 999'999;

const GamePack& builtinPack(PackIndex index) { return *kBuiltinPacks[static_cast<size_t>(index)]; }

} // namespace

void Launcher::didReceiveScriptMessage(const Json& body, bool mainFrame) {
    MessageOrigin origin{mainFrame, isOwnPage(host_.currentPageUrl(), locations_.pageFile()),
                         host_.hasLauncherWindow()};
    if (auto action = parsePageAction(body, origin)) std::visit([&](const auto& a) { handle(a); }, *action);
}

void Launcher::handle(const action::Ready&) {
    ready_ = true;
    sendState();
}

void Launcher::handle(const action::PackExport& a) {
    host_.showSavePanel({"Kavrel Games.json", "application/json", "*.json"},
                        lifetime_.guard([this, json = a.json](std::optional<fs::path> chosen) {
                            if (!chosen) return;
                            try {
                                atomicWrite(*chosen, json);
                            } catch (const std::exception& error) {
                                host_.showAlert({error.what(), "", AlertStyle::modal});
                            }
                        }));
}

void Launcher::handle(const action::Modrinth& a) {
    host_.openUrl(settings_.modrinthBase + (a.project.empty() ? "/mods" : "/mod/" + a.project));
}

void Launcher::handle(const action::Minimize&) { host_.minimizeWindow(); }

void Launcher::handle(const action::Zoom&) { host_.zoomWindow(); }

void Launcher::handle(const action::Close&) {
    if (applicationShouldTerminate()) host_.terminate();
}

void Launcher::handle(const action::Desk& a) { desk_.hubAction(a.message); }

void Launcher::handle(const action::Personal& a) { personal_.personalAction(a.message, a.action); }

void Launcher::handle(const action::Play& a) {
    gameStart_.start(builtinPack(a.pack), a.nick, GameWindowSize::from(a.resolution, host_.visibleScreenSize()),
                     GameDestination::journey);
}

void Launcher::handle(const action::UpdateControl& a) { host_.setUpdateControlVisible(a.visible); }

void Launcher::handle(const action::UpdateLocation&) {
    host_.showAlert({"Как включить автообновление",
                     "Закрой лаунчер, перетащи Kavrel Games из образа диска в папку «Программы» и открой "
                     "приложение из этой папки. Если доступ ограничен, установи его в папку «Программы» "
                     "своей учётной записи.",
                     AlertStyle::sheet});
}

void Launcher::handle(const action::UpdateEnable&) { updates_.enableAutomatic(); }

void Launcher::handle(const action::UpdateCheck&) {
    if (!gameActive())
        updates_.check();
    else
        emit(event::updateBusy());
}

void Launcher::handle(const action::TopupConfig&) { topup_.loadTopup(std::nullopt, std::nullopt); }

void Launcher::handle(const action::TopupOpen& a) { topup_.loadTopup(a.amount, a.method); }

void Launcher::handle(const action::Community& a) { portal_.communityAction(a.message); }

void Launcher::handle(const action::PortalProfile& a) { portal_.syncPortalProfile(a.message); }

void Launcher::handle(const action::ArtCredits&) { host_.openPath(locations_.resources / "Web/art/ATTRIBUTION.txt"); }

void Launcher::handle(const action::Sound&) { host_.beep(); }

void Launcher::handle(const action::Profile& a) {
    const Json* profile = objectAt(a.message, "profile");
    if (!profile) return;
    std::string bytes = profile->dump(-1, ' ', false, Json::error_handler_t::replace);
    if (bytes.size() > kProfileLimit) {
        report(std::make_exception_ptr(LauncherError("Локальный профиль достиг предельного размера.")));
        return;
    }
    try {
        atomicWrite(locations_.profile(), bytes);
    } catch (...) {
        report(std::current_exception());
    }
}

void Launcher::handle(const action::Social& a) { social_.socialAction(a.action, a.message); }

void Launcher::handle(const action::CosmeticAsset& a) { steam_.loadCosmetic(a.asset); }

void Launcher::handle(const action::Steam& a) { steam_.steamAction(a.action, a.message); }

void Launcher::handle(const action::GameAsset& a) {
    const GamePack& pack = builtinPack(a.pack);
    fs::path folder = locations_.instance(pack);
    if (!isInstalled(folder)) {
        report(std::make_exception_ptr(LauncherError("Сначала установи " + pack.name + ".")));
        return;
    }
    fs::path game = gameFolder(folder);
    fs::path target = game;
    try {
        if (a.action == "game-mods") {
            target = game / "mods";
        } else if (a.action == "game-shaders") {
            target = game / "shaderpacks";
            createFolders(target);
        } else if (a.action == "game-log") {
            target = folder / "kavrelgames-launch.log";
        }
    } catch (...) {
        report(std::current_exception());
        return;
    }
    std::error_code error;
    if (!fs::exists(target, error)) {
        report(std::make_exception_ptr(LauncherError("Файл пока отсутствует.")));
        return;
    }
    host_.openPath(target);
}

void Launcher::handle(const action::CopyText& a) {
    host_.setClipboardText(a.text);
    emit(event::copied());
}

} // namespace kavrel
