#include "ui/launcher_updates.h"

#include <gtest/gtest.h>

using namespace kavrel;

namespace {

struct FakeUpdater : Updater {
    bool automatic = false;
    bool downloads = false;
    bool canCheck = true;
    int backgroundChecks = 0;
    int userChecks = 0;
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool value) override { automatic = value; }
    bool automaticallyDownloadsUpdates() const override { return downloads; }
    void setAutomaticallyDownloadsUpdates(bool value) override { downloads = value; }
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    void checkForUpdates() override { ++userChecks; }
};

struct FakeFramework : UpdateFramework {
    FakeUpdater updater;
    int controllers = 0;
    bool startedAtOnce = false;
    UpdaterDelegate* delegate = nullptr;
    std::unique_ptr<UpdaterController> makeStandardUpdaterController(bool startingUpdater,
                                                                     UpdaterDelegate& updaterDelegate) override {
        struct Controller : UpdaterController {
            Updater* target;
            explicit Controller(Updater* target) : target(target) {}
            Updater* updater() override { return target; }
        };
        ++controllers;
        startedAtOnce = startingUpdater;
        delegate = &updaterDelegate;
        return std::make_unique<Controller>(&updater);
    }
};

ApplicationInfo configuredInfo() {
    ApplicationInfo info;
    info.shortVersion = "1.0.0";
    info.version = "100";
    info.feedUrl = "https://updates.kavrel.localhost/appcast.xml";
    info.publicEdKey = "key";
    return info;
}

UpdateItem item(const std::string& version) {
    UpdateItem update;
    update.versionString = version;
    update.displayVersionString = version;
    return update;
}

struct UpdatesFixture : testing::Test {
    FakeFramework framework;
    InstallLocation location = InstallLocation::usable;
    bool gameActive = false;
    std::vector<std::string> phases; // the phase at every change notification
    std::unique_ptr<LauncherUpdates> updates;

    void make(ApplicationInfo info = configuredInfo()) {
        updates = std::make_unique<LauncherUpdates>(info, "/opt/kavrel-games", &framework,
                                                    [this](const fs::path&) { return location; });
        updates->onChange = [this] { phases.push_back(updates->phase()); };
    }
    void activate(ApplicationInfo info = configuredInfo()) {
        make(std::move(info));
        updates->activate([this] { return gameActive; });
    }
    // An update downloaded and waiting for the quit; counts the immediate installs.
    void pending(int& installs) {
        framework.updater.downloads = true;
        activate();
        updates->didFindValidUpdate(item("1.1.0"));
        EXPECT_TRUE(updates->willInstallUpdateOnQuit(item("1.1.0"), [&installs] { ++installs; }));
    }
};

} // namespace

TEST_F(UpdatesFixture, WithoutBothEntriesNothingIsCreated) {
    ApplicationInfo noKey = configuredInfo();
    noKey.publicEdKey.reset();
    ApplicationInfo noFeed = configuredInfo();
    noFeed.feedUrl.reset();
    for (const ApplicationInfo& info : {noKey, noFeed}) {
        framework.controllers = 0;
        activate(info);
        EXPECT_EQ(framework.controllers, 0);
        Json state = updates->state();
        EXPECT_EQ(state["configured"], false);
        EXPECT_EQ(state["ready"], false);
        EXPECT_EQ(state["phase"], "idle");
    }
    // An empty string is still a string: present counts, not content.
    ApplicationInfo empty = configuredInfo();
    empty.publicEdKey = "";
    activate(empty);
    EXPECT_EQ(updates->state()["configured"], true);
}

TEST_F(UpdatesFixture, AnInstallFolderThatCannotBeReplacedIsALocationProblem) {
    for (InstallLocation bad : {InstallLocation::unknown, InstallLocation::readOnlyVolume, InstallLocation::parentReadOnly}) {
        framework.controllers = 0;
        phases.clear();
        location = bad;
        framework.updater.automatic = true;
        activate();
        EXPECT_EQ(framework.controllers, 0);
        EXPECT_EQ(framework.updater.backgroundChecks, 0);
        EXPECT_EQ(updates->state()["phase"], "location");
        EXPECT_EQ(updates->state()["ready"], false);
        EXPECT_EQ(phases, std::vector<std::string>{"location"});
    }
}

TEST_F(UpdatesFixture, StartUpChecksOnlyWhenChecksAreAutomatic) {
    activate();
    EXPECT_EQ(framework.controllers, 1);
    EXPECT_TRUE(framework.startedAtOnce);
    EXPECT_EQ(framework.updater.backgroundChecks, 0);
    EXPECT_EQ(updates->state()["phase"], "idle");
    EXPECT_EQ(updates->state()["ready"], true);

    framework.updater.automatic = true;
    framework.updater.downloads = true;
    activate();
    EXPECT_EQ(framework.updater.backgroundChecks, 1);
    EXPECT_EQ(phases, std::vector<std::string>{"checking"});
    Json state = updates->state();
    EXPECT_EQ(state, Json::parse(R"({"version":"1.0.0","configured":true,"ready":true,"automatic":true,
        "downloads":true,"phase":"checking","available":"","blocked":false})"));
}

TEST_F(UpdatesFixture, AFoundUpdateIsDownloadingOrOnlyAvailable) {
    activate();
    updates->didFindValidUpdate(item("1.1.0"));
    EXPECT_EQ(updates->state()["phase"], "available");
    EXPECT_EQ(updates->state()["available"], "1.1.0");

    // "update-enable": both switches, then a new check.
    updates->enableAutomatic();
    EXPECT_TRUE(framework.updater.automatic);
    EXPECT_TRUE(framework.updater.downloads);
    EXPECT_EQ(framework.updater.backgroundChecks, 1);
    EXPECT_EQ(updates->state()["phase"], "checking");
    EXPECT_EQ(updates->state()["available"], "");

    updates->didFindValidUpdate(item("1.2.0"));
    EXPECT_EQ(updates->state()["phase"], "downloading");
    EXPECT_EQ(updates->state()["available"], "1.2.0");
}

TEST_F(UpdatesFixture, EnablingWhileTheUpdaterIsBusyOrAnUpdateWaitsOnlyShowsTheSwitches) {
    activate();
    framework.updater.canCheck = false;
    updates->enableAutomatic();
    EXPECT_EQ(framework.updater.backgroundChecks, 0);
    EXPECT_EQ(phases, std::vector<std::string>{"idle"});

    int installs = 0;
    pending(installs);
    framework.updater.canCheck = true;
    framework.updater.backgroundChecks = 0;
    phases.clear();
    updates->enableAutomatic();
    EXPECT_EQ(framework.updater.backgroundChecks, 0);
    EXPECT_EQ(phases, std::vector<std::string>{"pending"});
    EXPECT_EQ(installs, 0);
}

TEST_F(UpdatesFixture, ErrorsMapToPhasesAndDropTheWaitingActions) {
    struct Case {
        std::string domain;
        long code;
        std::string phase;
    };
    const Case cases[] = {
        {kUpdateErrorDomain, 1001, "current"},  {kUpdateErrorDomain, 1003, "location"},
        {kUpdateErrorDomain, 1005, "location"}, {kUpdateErrorDomain, 4012, "location"},
        {kUpdateErrorDomain, 4007, "idle"},     {kUpdateErrorDomain, 4008, "idle"},
        {kUpdateErrorDomain, 3001, "failed"},   {kUpdateErrorDomain, 2001, "failed"},
        {"NSURLErrorDomain", 1001, "failed"},   {"NSPOSIXErrorDomain", 4012, "failed"},
    };
    for (const Case& c : cases) {
        int installs = 0;
        pending(installs);
        int continued = 0;
        gameActive = true;
        EXPECT_TRUE(updates->shouldPostponeRelaunchForUpdate(item("1.1.0"), [&continued] { ++continued; }));
        gameActive = false;

        updates->didAbortWithError({c.domain, c.code, "text"});
        EXPECT_EQ(updates->state()["phase"], c.phase) << c.domain << " " << c.code;
        EXPECT_EQ(updates->state()["available"], "") << c.code;
        // Neither waiting action survives: a check starts a new one, and the idle state runs nothing.
        updates->check();
        updates->resumeWhenIdle();
        EXPECT_EQ(installs, 0) << c.code;
        EXPECT_EQ(continued, 0) << c.code;
        EXPECT_EQ(framework.updater.userChecks, 1) << c.code;
        framework.updater.userChecks = 0;
    }
}

TEST_F(UpdatesFixture, CheckWhilePendingInstallsAtOnceOnlyWhenIdle) {
    int installs = 0;
    pending(installs);
    EXPECT_EQ(updates->state()["phase"], "pending");
    EXPECT_EQ(updates->state()["available"], "1.1.0");

    gameActive = true;
    updates->check();
    EXPECT_EQ(installs, 0);
    EXPECT_EQ(framework.updater.userChecks, 0);
    EXPECT_EQ(updates->state()["blocked"], true);

    gameActive = false;
    updates->check();
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(framework.updater.userChecks, 0);
}

TEST_F(UpdatesFixture, CheckWithoutAWaitingUpdateAsksTheUpdaterWhenItCan) {
    activate();
    updates->check();
    EXPECT_EQ(framework.updater.userChecks, 1);
    framework.updater.canCheck = false;
    phases.clear();
    updates->check();
    EXPECT_EQ(framework.updater.userChecks, 1);
    EXPECT_EQ(phases, std::vector<std::string>{"idle"});

    // Without a controller every request is a no-op.
    location = InstallLocation::readOnlyVolume;
    activate();
    phases.clear();
    updates->check();
    updates->enableAutomatic();
    EXPECT_TRUE(phases.empty());
}

TEST_F(UpdatesFixture, ARelaunchDuringAGameWaitsForTheFirstIdleState) {
    int installs = 0;
    pending(installs);
    EXPECT_FALSE(updates->shouldPostponeRelaunchForUpdate(item("1.1.0"), [] {})) << "idle: relaunch at once";

    gameActive = true;
    int first = 0, second = 0;
    EXPECT_TRUE(updates->shouldPostponeRelaunchForUpdate(item("1.1.0"), [&first] { ++first; }));
    EXPECT_TRUE(updates->shouldPostponeRelaunchForUpdate(item("1.1.0"), [&second] { ++second; }));
    updates->resumeWhenIdle();
    EXPECT_EQ(second, 0) << "still playing";

    gameActive = false;
    updates->resumeWhenIdle();
    updates->resumeWhenIdle();
    EXPECT_EQ(first, 0) << "a later postponement replaces the earlier one";
    EXPECT_EQ(second, 1) << "runs once";
}
