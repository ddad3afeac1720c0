#pragma once
// The self-update controller as the page sees it. This platform has no self-update framework and no
// feed configured, so the controller stays in its unconfigured state: "idle", no controller, every
// request a no-op. The state dictionary and hooks are the ones the rest of the launcher relies on.
#include "core/json.h"

#include <functional>
#include <string>

namespace kavrel {

class LauncherUpdates {
public:
    explicit LauncherUpdates(std::string version) : version_(std::move(version)) {}

    void activate(std::function<bool()> gameActive);
    void enableAutomatic();
    void check();
    void resumeWhenIdle();

    // Both the feed URL and its signing key are present (never, without a framework here).
    bool configured() const { return false; }
    Json state() const;

    std::function<void()> onChange;
    const std::string& phase() const { return phase_; }

private:
    std::string version_;
    std::function<bool()> isGameActive_ = [] { return false; };
    std::string phase_ = "idle";
    std::string offeredVersion_;
    bool hasController_ = false;
};

} // namespace kavrel
