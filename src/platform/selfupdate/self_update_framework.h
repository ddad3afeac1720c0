#pragma once
// Our own update framework for hosts without Sparkle, with Sparkle 2's contract (update_framework.h)
// and its feed format: a check reads the appcast, picks the newest item newer than the running
// "CFBundleVersion", downloads its archive resumably, verifies length and Ed25519 signature before
// anything else, and unpacks it into a hidden sibling of the install folder. The install swaps that
// sibling with the install folder in one step, when the launcher quits or at once on request (then
// relaunching the new program, unless the delegate postpones the relaunch).
//
// The update archive is the relocatable tarball (gzip tar with one top folder holding the program,
// "Info.json" and the resources). The switches are kept in "<data folder>/preferences.json", the
// partial download beside it.
//
// Main thread only; network and file work runs on one thread of the framework's own, whose results
// come back through the main queue.
#include "core/async.h"
#include "core/fs.h"
#include "platform/install_location.h"
#include "platform/update_framework.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavrel {

struct SelfUpdateOptions {
    // The running application's entries: its version and the feed and key.
    ApplicationInfo info;
    // The folder the update replaces, and the program in it that is started after an install.
    fs::path installFolder;
    std::string programName = "kavrel-launcher";
    // The arguments the relaunched program gets.
    std::vector<std::string> relaunchArguments;
    // Preferences and partial downloads.
    fs::path dataFolder;
    // Trusted authorities instead of the system's, when not empty (development builds).
    std::string caBundle;
    // Repeated background checks while automatic checks are on.
    std::chrono::milliseconds checkInterval = std::chrono::hours(4);
    // Runs a job repeatedly on the main queue; no repeated checks without it.
    std::function<void(std::chrono::milliseconds, std::function<void()>)> every;
    // Ends the running launcher after the new one was started.
    std::function<void()> terminate;
    std::function<InstallLocation(const fs::path&)> location = installLocation;
    // The unpacking tool, by absolute path.
    std::string tar = "/usr/bin/tar";
};

class SelfUpdateFramework : public UpdateFramework {
  public:
    SelfUpdateFramework(MainQueue& main, SelfUpdateOptions options);
    ~SelfUpdateFramework() override;

    std::unique_ptr<UpdaterController> makeStandardUpdaterController(bool startingUpdater,
                                                                     UpdaterDelegate& delegate) override;

    // The launcher is quitting: a downloaded update is swapped in now, without a relaunch; a check or
    // download under way is stopped.
    void applicationWillTerminate();
    // Stops a check or download under way; the delegate hears "installation cancelled" (4007).
    void cancel();

    class Engine;

  private:
    MainQueue& main_;
    SelfUpdateOptions options_;
    std::shared_ptr<Engine> engine_;
};

} // namespace kavrel
