#include "desk/personal_actions.h"

#include "base/page_events.h"
#include "core/errors.h"
#include "desk/personal_upload.h"
#include "services/service_requests.h"

namespace kavrel {

PersonalActions::~PersonalActions() {
    if (!start_.joinable()) return;
    if (completed_->load())
        start_.join();
    else
        start_.detach();
}

void PersonalActions::refuse(const std::string& action, const std::string& token, const std::string& message) {
    ports_.events.emit(action == "personal-jar" ? event::personalAck(token, message)
                                                : event::personalError(message, token));
}

void PersonalActions::personalAction(const Json& body, const std::string& action) {
    if (action == "personal-log") {
        const fs::path profiles = places_.personalRoot() / "profiles";
        // A first-time player has no profiles yet; an empty folder is still the right thing to show.
        try {
            createFolders(profiles);
        } catch (...) {
        }
        host_.openPath(profiles);
        return;
    }
    if (action != "personal-jar" && action != "personal-play") return;

    const std::string token = stringAt(body, "token").value_or("");
    if (!socialSecret(places_.storage)) return refuse(action, token, kPersonalSignIn);
    // A personal start counts until its completion ran, also in the moment between the engine's exit
    // and that completion, when no process is alive any more.
    const bool personalInFlight = completed_ && !completed_->load();
    if (ports_.busy.isBusy() || ports_.games.anyRunning() || personalInFlight)
        return refuse(action, token, kPersonalBusy);

    if (action == "personal-jar") {
        ports_.worker.post([ports = ports_, root = places_.personalRoot(), body, token] {
            std::optional<std::string> failure;
            try {
                receiveJar(root, body);
            } catch (...) {
                failure = errorText(std::current_exception());
            }
            ports.main.post([&events = ports.events, token, failure] {
                events.emit(event::personalAck(token, failure));
            });
        });
        return;
    }

    const Json* request = objectAt(body, "request");
    std::string serialised;
    try {
        if (request) serialised = request->dump();
    } catch (...) {
        request = nullptr;
    }
    if (!request || serialised.size() > kPersonalRequestLimit) return refuse(action, token, kPersonalBadRequest);
    ports_.busy.setBusy(true);
    // The last start's completion has run (see above): its thread is only returning.
    if (start_.joinable()) start_.join();
    completed_ = std::make_shared<std::atomic<bool>>(false);
    start_ = startPersonal(ports_, places_, body, std::move(serialised), completed_);
}

} // namespace kavrel
