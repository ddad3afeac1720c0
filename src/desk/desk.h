#pragma once
// The desk: the page's tool panel for the main pack. Every request is one "desk" action with an
// operation `op` and a request number `rid`; every answer is one "desk" event with the same `rid` and
// a `result`, so requests may overlap. File work runs on `worker`, one operation at a time; the region
// probe runs on a thread of its own; answers are always sent on the main thread.
#include "base/ports.h"
#include "core/fs.h"
#include "core/lifetime.h"
#include "core/json.h"
#include "platform/host.h"
#include "runtime/transfer_control.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace kavrel {

inline constexpr const char* kDeskBusy = "Сначала закрой игру или дождись установки.";

// What the desk asks of the rest of the launcher. The blocking hooks run on `worker`; the folder
// hooks are asked on the main thread and their answers carried to the operation.
struct DeskHooks {
    // The disk-and-memory check: {ram, free, need, ready, running, installed}. Throws.
    std::function<Json()> preflight;
    // The main pack's install from its release archive (repair or first install). Throws.
    std::function<void(bool repair)> install;
    // Brings the main pack's own files up to date. Throws.
    std::function<void()> updatePack;
    // The main pack's preparation in repair-only mode; ends by throwing RepairCompleted.
    std::function<void()> prepareRepair;
    // The library folder and the main pack's instance folder in it, as they are now.
    std::function<fs::path()> library;
    std::function<fs::path()> instance;
    // The library location file.
    fs::path locationFile;
    // Puts a folder in the system Trash.
    std::function<void(const fs::path&)> trash;
    // Tests only: called once a library copy is in place, before it is checked.
    std::function<void(const fs::path& copy)> libraryCopied;
};

class Desk {
  public:
    Desk(Ports ports, Host& host, TransferControl& transfers, DeskHooks hooks);
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    // A "desk" request from the page (main thread). A request without a string `op` or an integer
    // `rid` is dropped without an answer.
    void hubAction(const Json& request);
    // Sends the "desk" answer (event::desk) on the main queue. Safe on any thread.
    void hubReply(std::int64_t rid, Json result);

    // True while a request has not been answered yet.
    bool hasPendingWork() const { return *pending_ > 0; }

  private:
    using Operation = std::function<Json()>;

    void runOnWorker(std::int64_t rid, bool install, Operation operation);
    void measureRegions(std::int64_t rid);
    Operation operation(const std::string& op, const Json& request);

    Ports ports_;
    Host& host_;
    TransferControl& transfers_;
    DeskHooks hooks_;
    // Answers still to come; shared with the jobs, which may finish after the desk has gone.
    std::shared_ptr<std::atomic<int>> pending_ = std::make_shared<std::atomic<int>>(0);
    // Last, so it ends first: a late answer, panel reply or job result then does nothing.
    Lifetime lifetime_;
};

} // namespace kavrel
