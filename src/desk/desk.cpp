#include "desk/desk.h"

#include "base/library_layout.h"
#include "base/page_events.h"
#include "core/errors.h"
#include "desk/game_options.h"
#include "desk/library_move.h"
#include "desk/log_scan.h"
#include "desk/overlay_settings.h"
#include "desk/replays.h"
#include "desk/video_export.h"
#include "runtime/region_ping.h"
#include "runtime/repair_completed.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <set>
#include <thread>

namespace kavrel {

namespace {

// The operations that change the installation; they share `busy` with a start.
const std::set<std::string> kInstallLike = {"apply", "move", "repair", "load"};

Json errorAnswer(const std::exception_ptr& error) {
    return {{"error", errorText(error)}};
}

Json toJson(const std::vector<std::string>& names) {
    Json array = Json::array();
    for (const auto& name : names)
        array.push_back(name);
    return array;
}

} // namespace

Desk::Desk(Ports ports, Host& host, TransferControl& transfers, DeskHooks hooks)
    : ports_(ports), host_(host), transfers_(transfers), hooks_(std::move(hooks)) {}

void Desk::hubReply(std::int64_t rid, Json result) {
    ++*pending_;
    ports_.main.post([pending = pending_, alive = lifetime_.token(), &events = ports_.events, rid,
                      result = std::move(result)] {
        if (alive) events.emit(event::desk(rid, result));
        --*pending;
    });
}

void Desk::hubAction(const Json& request) {
    auto op = stringAt(request, "op");
    auto rid = integerAt(request, "rid");
    if (!op || !rid) return;

    if (*op == "flow") {
        auto speed = integerAt(request, "speed").value_or(0);
        transfers_.change(booleanAt(request, "pause").value_or(false),
                          static_cast<int>(std::clamp<std::int64_t>(speed, INT_MIN, INT_MAX)));
        hubReply(*rid, true);
        return;
    }
    if (*op == "net") {
        measureRegions(*rid);
        return;
    }
    bool install = kInstallLike.count(*op) > 0;
    if (install && (ports_.busy.isBusy() || ports_.games.anyRunning())) {
        hubReply(*rid, {{"error", kDeskBusy}});
        return;
    }

    if (*op == "move") {
        ++*pending_;
        host_.showFolderPanel({"Папка для библиотеки игр"},
                              [this, pending = pending_, alive = lifetime_.token(),
                               rid = *rid](std::optional<fs::path> chosen) {
                                  --*pending;
                                  if (!alive) return;
                                  if (!chosen) return hubReply(rid, false);
                                  // The panel was open for a while: a start may have begun meanwhile.
                                  if (ports_.busy.isBusy() || ports_.games.anyRunning())
                                      return hubReply(rid, {{"error", kDeskBusy}});
                                  LibraryMove move{hooks_.library(), hooks_.instance(), hooks_.locationFile,
                                                   hooks_.trash, hooks_.libraryCopied};
                                  fs::path target = libraryTarget(*chosen);
                                  runOnWorker(rid, true, [move, target] {
                                      moveLibrary(move, target);
                                      return Json(true);
                                  });
                              });
        return;
    }
    if (*op == "export") {
        std::string format = stringAt(request, "format").value_or("");
        std::string data = stringAt(request, "data").value_or("");
        bool mp4 = format == "mp4";
        ++*pending_;
        host_.showSavePanel({proposedVideoName(format), mp4 ? "video/mp4" : "video/webm",
                             mp4 ? "*.mp4" : "*.webm", mp4 ? "MP4" : "WebM"},
                            [this, pending = pending_, alive = lifetime_.token(), rid = *rid,
                             data](std::optional<fs::path> chosen) {
                                --*pending;
                                if (!alive) return;
                                if (!chosen) return hubReply(rid, false);
                                runOnWorker(rid, false, [target = *chosen, data] {
                                    exportVideo(target, data);
                                    return Json(true);
                                });
                            });
        return;
    }
    runOnWorker(*rid, install, operation(*op, request));
}

Desk::Operation Desk::operation(const std::string& op, const Json& request) {
    DeskHooks hooks = hooks_;
    if (op == "check") return [hooks] { return hooks.preflight(); };
    if (op == "load")
        return [hooks] {
            std::error_code error;
            if (!fs::is_directory(hooks.instance(), error)) hooks.install(false);
            hooks.updatePack();
            return Json(true);
        };
    if (op == "repair")
        return [hooks] {
            std::error_code error;
            hooks.install(fs::is_directory(hooks.instance(), error));
            hooks.updatePack();
            try {
                hooks.prepareRepair();
            } catch (const RepairCompleted&) {
                // The preparation's way of saying that everything is in place.
            }
            return Json(true);
        };
    if (op == "options") return [hooks] { return readOptions(gameFolder(hooks.instance())); };
    if (op == "apply") {
        const Json* values = objectAt(request, "values");
        return [hooks, values = values ? *values : Json()] {
            return applyOptions(gameFolder(hooks.instance()), values);
        };
    }
    if (op == "overlay") {
        const Json* overlay = objectAt(request, "overlay");
        return [hooks, overlay = overlay ? *overlay : Json::object()] {
            writeOverlay(gameFolder(hooks.instance()), overlay);
            return Json(true);
        };
    }
    std::string nick = stringAt(request, "nick").value_or("");
    if (op == "list")
        return [hooks, nick] { return toJson(replayListing(gameFolder(hooks.instance()), nick)); };
    if (op == "replay") {
        std::string file = stringAt(request, "file").value_or("");
        return [hooks, nick, file] { return readReplay(gameFolder(hooks.instance()), nick, file); };
    }
    if (op == "logs") return [hooks] { return toJson(scanLog(hooks.instance() / "kavrelgames-launch.log")); };
    return [] { return Json(false); };
}

void Desk::runOnWorker(std::int64_t rid, bool install, Operation work) {
    if (install) ports_.busy.setBusy(true);
    ++*pending_;
    ports_.worker.post([pending = pending_, alive = lifetime_.token(), &main = ports_.main, &events = ports_.events,
                        &busy = ports_.busy, rid, install, work = std::move(work)] {
        Json result;
        try {
            result = work();
        } catch (...) {
            result = errorAnswer(std::current_exception());
        }
        main.post([pending, alive, &events, &busy, rid, install, result = std::move(result)] {
            if (alive) {
                if (install) {
                    busy.setBusy(false);
                    events.sendState();
                }
                events.emit(event::desk(rid, result));
            }
            --*pending;
        });
    });
}

void Desk::measureRegions(std::int64_t rid) {
    ++*pending_;
    // The probe blocks for seconds and must not wait behind an install on `worker`.
    try {
        std::thread([pending = pending_, alive = lifetime_.token(), &main = ports_.main, &events = ports_.events,
                     settings = ports_.settings, rid] {
            Json result = Json::array();
            for (const auto& region : RegionPing::measure(settings))
                result.push_back(region);
            main.post([pending, alive, &events, rid, result = std::move(result)] {
                if (alive) events.emit(event::desk(rid, result));
                --*pending;
            });
        }).detach();
    } catch (...) {
        --*pending_;
        hubReply(rid, errorAnswer(std::current_exception()));
    }
}

} // namespace kavrel
