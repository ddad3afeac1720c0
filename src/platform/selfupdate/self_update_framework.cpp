#include "platform/selfupdate/self_update_framework.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "core/json.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/selfupdate/appcast.h"
#include "platform/selfupdate/update_download.h"
#include "platform/selfupdate/update_signature.h"

#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>

namespace kavrel {

namespace {
UpdateError frameworkError(long code, std::string description) {
    return UpdateError{kUpdateErrorDomain, code, std::move(description)};
}

// What a failed step reports to the delegate.
struct StepFailure {
    UpdateError error;
};

bool locationErrno(int code) { return code == EACCES || code == EPERM || code == EROFS; }
} // namespace

class SelfUpdateFramework::Engine : public std::enable_shared_from_this<Engine> {
  public:
    Engine(MainQueue& main, const SelfUpdateOptions& options) : main_(main), options_(options) { loadPreferences(); }
    ~Engine() { stop(); }

    UpdaterDelegate* delegate = nullptr;

    bool automaticChecks() const { return automaticChecks_; }
    bool automaticDownloads() const { return automaticDownloads_; }
    void setAutomaticChecks(bool value) {
        automaticChecks_ = value;
        savePreferences();
    }
    void setAutomaticDownloads(bool value) {
        automaticDownloads_ = value;
        savePreferences();
    }
    bool canCheck() const { return !running_; }

    void start() {
        if (!options_.every) return;
        std::weak_ptr<Engine> weak = weak_from_this();
        options_.every(options_.checkInterval, [weak] {
            auto self = weak.lock();
            if (self && self->automaticChecks_ && self->canCheck()) self->check(false);
        });
    }

    void check(bool userInitiated) {
        if (running_) return;
        if (staged_) {
            // Already downloaded: announce it again rather than fetch it twice.
            announceStaged();
            return;
        }
        running_ = true;
        cancelled_ = false;
        runInBackground([options = options_, userInitiated](Engine& self) {
            auto item = fetchNewest(options);
            self.post([item, userInitiated](Engine& engine) { engine.found(item, userInitiated); });
        });
    }

    void cancel() { cancelled_ = true; }

    void applicationWillTerminate() {
        stop();
        if (!staged_) return;
        try {
            swapInstallFolder(options_.installFolder, staged_->folder);
        } catch (const std::exception&) {
            // Nobody is left to tell; the staged copy is removed and the next check starts over.
            removeQuietly(staged_->folder);
        }
        staged_.reset();
    }

    void stop() {
        cancelled_ = true;
        if (thread_.joinable()) thread_.join();
    }

  private:
    struct Staged {
        UpdateItem item;
        fs::path folder;
    };

    // --- background steps (no member state is touched there) ---

    static UpdateItem fetchNewest(const SelfUpdateOptions& options) {
        HttpTrust trust{options.caBundle};
        HttpRequest request;
        request.url = *options.info.feedUrl;
        request.timeout = std::chrono::seconds(30);
        HttpResponse response;
        try {
            response = httpExchange(request, trust);
        } catch (const NetworkError& error) {
            throw StepFailure{frameworkError(update_error::appcast, error.description)};
        }
        if (response.status != 200)
            throw StepFailure{frameworkError(update_error::appcast, "the feed answered " + std::to_string(response.status))};
        std::vector<UpdateItem> items;
        try {
            items = parseAppcast(response.body);
        } catch (const AppcastError& error) {
            throw StepFailure{frameworkError(update_error::appcastParse, error.what())};
        }
        auto newest = newestUpdate(items, options.info.version);
        if (!newest) throw StepFailure{frameworkError(update_error::noUpdate, "no newer version in the feed")};
        return *newest;
    }

    static fs::path partialFile(const SelfUpdateOptions& options, const UpdateItem& item) {
        // One name per archive, so a later attempt continues the same bytes. Appended rather than
        // "." + a temporary: GCC 12 at -O3 reports a false -Wrestrict there (its bug 105651).
        std::string name(".");
        name.append(sha256Hex(item.url + "\n" + item.edSignature), 0, 32).append(".partial");
        return options.dataFolder / name;
    }

    static fs::path downloadAndStage(const SelfUpdateOptions& options, const UpdateItem& item,
                                     const std::atomic<bool>& cancelled) {
        createFolders(options.dataFolder);
        fs::path partial = partialFile(options, item);
        try {
            downloadUpdate({item.url, item.length, partial, options.caBundle, &cancelled});
        } catch (const UpdateDownloadError& error) {
            if (error.reason == UpdateDownloadError::Reason::cancelled)
                throw StepFailure{frameworkError(update_error::installationCanceled, error.what())};
            if (error.reason == UpdateDownloadError::Reason::tooLong) removeQuietly(partial);
            throw StepFailure{frameworkError(update_error::download, error.what())};
        }
        std::error_code ignored;
        if (fs::file_size(partial, ignored) != item.length) {
            removeQuietly(partial);
            throw StepFailure{frameworkError(update_error::validation, "the archive is shorter than the feed says")};
        }
        if (!verifyUpdateSignature(*options.info.publicEdKey, item.edSignature, partial)) {
            removeQuietly(partial);
            throw StepFailure{frameworkError(update_error::signature, "the archive's signature does not verify")};
        }
        fs::path staged = unpack(options, item, partial);
        removeQuietly(partial);
        return staged;
    }

    static fs::path unpack(const SelfUpdateOptions& options, const UpdateItem& item, const fs::path& archive) {
        fs::path staged = hiddenTempPath(options.installFolder.parent_path(), ".partial");
        std::error_code error;
        fs::create_directory(staged, error);
        if (error)
            throw StepFailure{frameworkError(locationErrno(error.value()) ? update_error::installationWriteNoPermission
                                                                           : update_error::fileCopy,
                                             error.message())};
        RemovedOnExit cleanup(staged);
        int status = -1;
        try {
            ProcessSpawnOptions unpack;
            unpack.executable = options.tar;
            unpack.arguments = {"-xzf", archive.string(), "-C", staged.string(), "--strip-components=1",
                                "--no-same-owner"};
            unpack.input = unpack.output = unpack.error = Stdio::null();
            status = spawnProcess(unpack).wait();
        } catch (const PlatformError& failure) {
            throw StepFailure{frameworkError(update_error::unarchiving, failure.what())};
        }
        if (!exitedCleanly(status)) throw StepFailure{frameworkError(update_error::unarchiving, "tar could not unpack the archive")};
        ApplicationInfo unpacked = readApplicationInfo(staged);
        if (!fs::exists(staged / options.programName) || unpacked.version != item.versionString)
            throw StepFailure{frameworkError(update_error::validation, "the archive does not hold the announced version")};
        cleanup.release();
        return staged;
    }

    // --- main-thread steps ---

    void found(const UpdateItem& item, bool userInitiated) {
        if (delegate) delegate->didFindValidUpdate(item);
        // The player asked: there is no window of ours to ask again, so the download starts.
        if (!automaticDownloads_ && !userInitiated) {
            running_ = false;
            return;
        }
        if (options_.location(options_.installFolder) != InstallLocation::usable) {
            fail(frameworkError(update_error::installationWriteNoPermission, "the install folder cannot be replaced"));
            return;
        }
        runInBackground([options = options_, item](Engine& self) {
            fs::path folder = downloadAndStage(options, item, self.cancelled_);
            self.post([item, folder](Engine& engine) { engine.staged(item, folder); });
        });
    }

    void staged(const UpdateItem& item, const fs::path& folder) {
        running_ = false;
        if (staged_) removeQuietly(staged_->folder);
        staged_ = Staged{item, folder};
        announceStaged();
    }

    void announceStaged() {
        if (!delegate || !staged_) return;
        std::weak_ptr<Engine> weak = weak_from_this();
        delegate->willInstallUpdateOnQuit(staged_->item, [weak] {
            if (auto self = weak.lock()) self->installNow();
        });
    }

    void installNow() {
        if (!staged_) return;
        std::weak_ptr<Engine> weak = weak_from_this();
        bool postponed = delegate && delegate->shouldPostponeRelaunchForUpdate(staged_->item, [weak] {
                             if (auto self = weak.lock()) self->installAndRelaunch();
                         });
        if (!postponed) installAndRelaunch();
    }

    void installAndRelaunch() {
        if (!staged_) return;
        try {
            swapInstallFolder(options_.installFolder, staged_->folder);
        } catch (const PlatformError& error) {
            removeQuietly(staged_->folder);
            staged_.reset();
            fail(frameworkError(locationErrno(error.code) ? update_error::installationWriteNoPermission
                                                          : update_error::installation,
                                error.what()));
            return;
        }
        staged_.reset();
        try {
            ProcessSpawnOptions relaunch;
            relaunch.executable = (options_.installFolder / options_.programName).string();
            relaunch.arguments = options_.relaunchArguments;
            relaunch.ownProcessGroup = true;
            spawnProcess(relaunch);
        } catch (const PlatformError& error) {
            fail(frameworkError(update_error::relaunch, error.what()));
            return;
        }
        if (options_.terminate) options_.terminate();
    }

    void fail(const UpdateError& error) {
        running_ = false;
        if (delegate) delegate->didAbortWithError(error);
    }

    // --- plumbing ---

    template <typename Step> void runInBackground(Step step) {
        if (thread_.joinable()) thread_.join();
        std::weak_ptr<Engine> weak = weak_from_this();
        thread_ = std::thread([this, weak, step = std::move(step)] {
            try {
                step(*this);
            } catch (const StepFailure& failure) {
                post([error = failure.error](Engine& engine) { engine.fail(error); });
            } catch (const std::exception& failure) {
                post([text = std::string(failure.what())](Engine& engine) {
                    engine.fail(frameworkError(update_error::installation, text));
                });
            }
        });
    }

    template <typename Job> void post(Job job) {
        std::weak_ptr<Engine> weak = weak_from_this();
        main_.post([weak, job = std::move(job)] {
            if (auto self = weak.lock()) job(*self);
        });
    }

    fs::path preferencesFile() const { return options_.dataFolder / "preferences.json"; }

    void loadPreferences() {
        auto text = readFile(preferencesFile());
        auto json = text ? parseJson(*text) : std::nullopt;
        if (!json || !json->is_object()) return;
        auto flag = [&](const char* key, bool& target) {
            auto it = json->find(key);
            if (it != json->end() && it->is_boolean()) target = it->get<bool>();
        };
        flag("SUEnableAutomaticChecks", automaticChecks_);
        flag("SUAutomaticallyUpdate", automaticDownloads_);
    }

    void savePreferences() {
        try {
            createFolders(options_.dataFolder);
            atomicWrite(preferencesFile(),
                        Json{{"SUEnableAutomaticChecks", automaticChecks_}, {"SUAutomaticallyUpdate", automaticDownloads_}}
                            .dump());
        } catch (const std::exception&) {
            // The switch still holds for this run; it is written again with the next change.
        }
    }

    MainQueue& main_;
    SelfUpdateOptions options_;
    bool automaticChecks_ = false;
    bool automaticDownloads_ = false;
    bool running_ = false;
    std::atomic<bool> cancelled_{false};
    std::optional<Staged> staged_;
    std::thread thread_;
};

namespace {
class StandardController : public UpdaterController, public Updater {
  public:
    explicit StandardController(std::shared_ptr<SelfUpdateFramework::Engine> engine) : engine_(std::move(engine)) {}
    ~StandardController() override { engine_->delegate = nullptr; }

    Updater* updater() override { return this; }
    bool automaticallyChecksForUpdates() const override { return engine_->automaticChecks(); }
    void setAutomaticallyChecksForUpdates(bool value) override { engine_->setAutomaticChecks(value); }
    bool automaticallyDownloadsUpdates() const override { return engine_->automaticDownloads(); }
    void setAutomaticallyDownloadsUpdates(bool value) override { engine_->setAutomaticDownloads(value); }
    bool canCheckForUpdates() const override { return engine_->canCheck(); }
    void checkForUpdatesInBackground() override { engine_->check(false); }
    void checkForUpdates() override { engine_->check(true); }

  private:
    std::shared_ptr<SelfUpdateFramework::Engine> engine_;
};
} // namespace

SelfUpdateFramework::SelfUpdateFramework(MainQueue& main, SelfUpdateOptions options)
    : main_(main), options_(std::move(options)), engine_(std::make_shared<Engine>(main_, options_)) {}

SelfUpdateFramework::~SelfUpdateFramework() { engine_->stop(); }

std::unique_ptr<UpdaterController> SelfUpdateFramework::makeStandardUpdaterController(bool startingUpdater,
                                                                                    UpdaterDelegate& delegate) {
    if (!options_.info.updatesConfigured()) return nullptr;
    engine_->delegate = &delegate;
    if (startingUpdater) engine_->start();
    return std::make_unique<StandardController>(engine_);
}

void SelfUpdateFramework::applicationWillTerminate() { engine_->applicationWillTerminate(); }

void SelfUpdateFramework::cancel() { engine_->cancel(); }

} // namespace kavrel
