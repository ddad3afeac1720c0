#include "app/state_event.h"
#include "platform/files.h"

#include "base/library_layout.h"
#include "base/page_events.h"
#include "desk/server_activity.h"

namespace kavrel {

Json stateEvent(const StateSources& sources) {
    event::StateFields fields;
    if (auto text = readFile(sources.locations.profile()))
        if (auto parsed = parseJson(*text); parsed && parsed->is_object()) fields.profile = std::move(*parsed);

    const fs::path library = sources.locations.instances();
    for (const GamePack* pack : kBuiltinPacks) {
        GameProcessRef game = sources.games.find(pack->id);
        fields.packs.push_back(event::packEntry(pack->id, pack->name, game && game->isRunning(),
                                                isInstalled(instanceFolder(library, *pack))));
    }

    for (const auto& [name, value] : serverActivity(sources.locations.activityLedger()))
        fields.serverSeconds[name] = value;
    fields.updates = sources.updates;
    fields.busy = sources.busy.isBusy();
    return event::state(std::move(fields));
}

} // namespace kavrel
