#pragma once
// The self-update controller between the update framework and the page: whether self-update can work
// from where the launcher is installed, one `phase` word for the page, the player's switches, and the
// rule that matters most: no install and no relaunch while a game or a long operation runs. An
// install postponed for that reason resumes from the next state event that finds the launcher idle.
//
// Main thread only.
#include "core/fs.h"
#include "core/json.h"
#include "platform/install_location.h"
#include "platform/update_framework.h"

#include <functional>
#include <memory>
#include <string>

namespace kavrel {

class LauncherUpdates : public UpdaterDelegate {
  public:
    using LocationCheck = std::function<InstallLocation(const fs::path&)>;
    // `framework` may be null (no framework on this platform); it must outlive this object.
    LauncherUpdates(ApplicationInfo info, fs::path installFolder, UpdateFramework* framework,
                    LocationCheck location = installLocation);
    ~LauncherUpdates() override;

    void activate(std::function<bool()> gameActive);
    void enableAutomatic();
    void check();
    void resumeWhenIdle();

    bool configured() const { return info_.updatesConfigured(); }
    Json state() const;

    // Called after every change of the phase (and when only the switches changed).
    std::function<void()> onChange;
    const std::string& phase() const { return phase_; }

    // The framework's callbacks.
    void didFindValidUpdate(const UpdateItem& item) override;
    bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> immediateInstall) override;
    bool shouldPostponeRelaunchForUpdate(const UpdateItem& item, std::function<void()> continueInstall) override;
    void didAbortWithError(const UpdateError& error) override;

  private:
    Updater* updater() const { return controller_ ? controller_->updater() : nullptr; }
    void setPhase(std::string phase, std::string offeredVersion);
    void changed();

    ApplicationInfo info_;
    fs::path installFolder_;
    UpdateFramework* framework_;
    LocationCheck location_;

    std::unique_ptr<UpdaterController> controller_;
    std::function<void()> deferredInstall_;
    std::function<void()> restart_;
    std::function<bool()> isGameActive_ = [] { return false; };
    std::string phase_ = "idle";
    std::string offeredVersion_;
};

// The page's phase for a framework error.
std::string phaseForUpdateError(const UpdateError& error);

} // namespace kavrel
