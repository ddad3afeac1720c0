#include "ui/launcher_updates.h"

namespace kavrel {

LauncherUpdates::LauncherUpdates(ApplicationInfo info, fs::path installFolder, UpdateFramework* framework,
                                 LocationCheck location)
    : info_(std::move(info)), installFolder_(std::move(installFolder)), framework_(framework),
      location_(std::move(location)) {}

// The controller goes first: it may still hold callbacks into this delegate.
LauncherUpdates::~LauncherUpdates() { controller_.reset(); }

void LauncherUpdates::changed() {
    if (onChange) onChange();
}

void LauncherUpdates::setPhase(std::string phase, std::string offeredVersion) {
    phase_ = std::move(phase);
    offeredVersion_ = std::move(offeredVersion);
    changed();
}

void LauncherUpdates::activate(std::function<bool()> gameActive) {
    isGameActive_ = std::move(gameActive);
    if (!configured() || !framework_) return;
    if (location_(installFolder_) != InstallLocation::usable) {
        setPhase("location", "");
        return;
    }
    controller_ = framework_->makeStandardUpdaterController(true, *this);
    Updater* current = updater();
    if (current && current->automaticallyChecksForUpdates()) {
        setPhase("checking", "");
        current->checkForUpdatesInBackground();
    }
}

void LauncherUpdates::enableAutomatic() {
    Updater* current = updater();
    if (!current) return;
    current->setAutomaticallyChecksForUpdates(true);
    current->setAutomaticallyDownloadsUpdates(true);
    if (!current->canCheckForUpdates() || restart_) {
        changed();
        return;
    }
    setPhase("checking", "");
    current->checkForUpdatesInBackground();
}

void LauncherUpdates::check() {
    if (isGameActive_()) return;
    Updater* current = updater();
    if (!current) return;
    if (restart_) {
        // The action may call back into this object; it runs from a local copy.
        auto install = restart_;
        install();
    } else if (current->canCheckForUpdates()) {
        current->checkForUpdates();
    } else {
        changed();
    }
}

void LauncherUpdates::resumeWhenIdle() {
    if (isGameActive_() || !deferredInstall_) return;
    auto install = std::move(deferredInstall_);
    deferredInstall_ = nullptr;
    install();
}

Json LauncherUpdates::state() const {
    Updater* current = updater();
    return Json{{"version", info_.shortVersion},
                {"configured", configured()},
                {"ready", controller_ != nullptr},
                {"automatic", current && current->automaticallyChecksForUpdates()},
                {"downloads", current && current->automaticallyDownloadsUpdates()},
                {"phase", phase_},
                {"available", offeredVersion_},
                {"blocked", isGameActive_()}};
}

void LauncherUpdates::didFindValidUpdate(const UpdateItem& item) {
    Updater* current = updater();
    setPhase(current && current->automaticallyDownloadsUpdates() ? "downloading" : "available",
             item.displayVersionString);
}

bool LauncherUpdates::willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> immediateInstall) {
    restart_ = std::move(immediateInstall);
    setPhase("pending", item.displayVersionString);
    return true;
}

bool LauncherUpdates::shouldPostponeRelaunchForUpdate(const UpdateItem&, std::function<void()> continueInstall) {
    if (!isGameActive_()) return false;
    deferredInstall_ = std::move(continueInstall);
    return true;
}

void LauncherUpdates::didAbortWithError(const UpdateError& error) {
    restart_ = nullptr;
    deferredInstall_ = nullptr;
    setPhase(phaseForUpdateError(error), "");
}

std::string phaseForUpdateError(const UpdateError& error) {
    if (error.domain != kUpdateErrorDomain) return "failed";
    switch (error.code) {
    case update_error::noUpdate:
        return "current";
    case update_error::runningFromDiskImage:
    case update_error::runningTranslocated:
    case update_error::installationWriteNoPermission:
        return "location";
    case update_error::installationCanceled:
    case update_error::installationAuthorizeLater:
        return "idle";
    default:
        return "failed";
    }
}

} // namespace kavrel
