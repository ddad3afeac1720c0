#pragma once
// The self-update framework as the launcher's controller sees it. The shape is Sparkle 2's
// (SPUStandardUpdaterController, SPUUpdater, SPUUpdaterDelegate, SUAppcastItem, NSError in
// SUSparkleErrorDomain), so the macOS host can put Sparkle itself behind it unchanged and one feed
// serves both platforms. Hosts without Sparkle use the framework in selfupdate/.
//
// Threads: every call is made on the main thread and every delegate callback arrives on it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavrel {

// The error domain and the codes the controller tells apart (Sparkle's SUErrors.h numbering).
inline constexpr const char* kUpdateErrorDomain = "SUSparkleErrorDomain";
namespace update_error {
inline constexpr long appcastParse = 1000;
inline constexpr long noUpdate = 1001;
inline constexpr long appcast = 1002;
inline constexpr long runningFromDiskImage = 1003;
inline constexpr long runningTranslocated = 1005;
inline constexpr long download = 2001;
inline constexpr long unarchiving = 3000;
inline constexpr long signature = 3001;
inline constexpr long validation = 3002;
inline constexpr long fileCopy = 4000;
inline constexpr long relaunch = 4004;
inline constexpr long installation = 4005;
inline constexpr long installationCanceled = 4007;
inline constexpr long installationAuthorizeLater = 4008;
inline constexpr long installationWriteNoPermission = 4012;
} // namespace update_error

struct UpdateError {
    std::string domain = kUpdateErrorDomain;
    long code = 0;
    // The framework's own description, for logs and tests; the page never shows it.
    std::string description;
};

// One update of the feed (an appcast item).
struct UpdateItem {
    // The machine version compared with the running one ("sparkle:version").
    std::string versionString;
    // What the player reads ("sparkle:shortVersionString", else the machine version).
    std::string displayVersionString;
    std::string url;
    std::uint64_t length = 0;
    // Base64 of the Ed25519 signature of the whole archive ("sparkle:edSignature").
    std::string edSignature;
};

class UpdaterDelegate {
  public:
    virtual ~UpdaterDelegate() = default;
    virtual void didFindValidUpdate(const UpdateItem& item) = 0;
    // The update is downloaded and will be installed when the application quits; `immediateInstall`
    // installs it now and relaunches. Answering true takes over the install-on-quit decision.
    virtual bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> immediateInstall) = 0;
    // Asked right before the relaunch after an install. Answer true to postpone it; the framework then
    // waits until `continueInstall` is called.
    virtual bool shouldPostponeRelaunchForUpdate(const UpdateItem& item, std::function<void()> continueInstall) = 0;
    virtual void didAbortWithError(const UpdateError& error) = 0;
};

class Updater {
  public:
    virtual ~Updater() = default;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool value) = 0;
    // False while a check, download or install is already under way.
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdatesInBackground() = 0;
    // A check the player asked for; the framework may show its own window.
    virtual void checkForUpdates() = 0;
};

class UpdaterController {
  public:
    virtual ~UpdaterController() = default;
    // Absent only when the controller was made without starting its updater.
    virtual Updater* updater() = 0;
};

class UpdateFramework {
  public:
    virtual ~UpdateFramework() = default;
    // SPUStandardUpdaterController(startingUpdater:updaterDelegate:userDriverDelegate:nil). The
    // delegate must outlive the controller.
    virtual std::unique_ptr<UpdaterController> makeStandardUpdaterController(bool startingUpdater,
                                                                             UpdaterDelegate& delegate) = 0;
};

// The application information file's entries the launcher and the framework read ("Info.json"
// beside the program, the counterpart of the bundle's Info.plist). A version entry that is missing
// or not a string is empty; the two update entries are absent then.
struct ApplicationInfo {
    std::string shortVersion;               // "CFBundleShortVersionString"
    std::string version;                    // "CFBundleVersion"
    std::optional<std::string> feedUrl;     // "SUFeedURL"
    std::optional<std::string> publicEdKey; // "SUPublicEDKey"
    // Both update entries are present as strings: self-update is configured.
    bool updatesConfigured() const { return feedUrl.has_value() && publicEdKey.has_value(); }
};

} // namespace kavrel
