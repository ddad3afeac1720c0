#pragma once
// A host for tests: a plain run loop, a virtual window, and a record of everything the core asked of
// the shell (events, alerts, opened URLs and files, clipboard, sounds).
#include "core/json.h"
#include "platform/host.h"

#include <mutex>
#include <string>
#include <vector>

namespace kavrel::test {

class FakeHost : public Host {
public:
    RunLoop loop;
    // Background work posts its result while it still counts as running; a heartbeat makes every
    // runUntil look again shortly after it really ended.
    FakeHost() { loop.every(std::chrono::milliseconds(10), [] {}); }

    // Knobs.
    std::optional<ScreenSize> screen = ScreenSize{1440, 900};
    bool hidden = false;
    bool launcherWindow = true;
    std::string pageUrl; // set by createWindow; tests may overwrite it
    std::optional<fs::path> saveAnswer;
    std::optional<fs::path> folderAnswer;

    // Record.
    std::vector<Json> events;
    std::vector<AlertRequest> alerts;
    std::vector<std::string> openedUrls;
    std::vector<fs::path> openedPaths;
    std::vector<std::string> clipboard;
    std::optional<WindowRequest> window;
    std::vector<std::chrono::milliseconds> timers;
    int beeps = 0;
    int minimized = 0;
    int zoomed = 0;
    int terminated = 0;
    std::optional<bool> updateControlVisible;

    // Events of one kind, in order.
    std::vector<Json> eventsOf(const std::string& kind) const;

    void post(Job job) override { loop.post(std::move(job)); }
    void every(std::chrono::milliseconds interval, Job job) override;
    std::optional<ScreenSize> visibleScreenSize() override { return screen; }
    void createWindow(const WindowRequest& request) override;
    void minimizeWindow() override { ++minimized; }
    void zoomWindow() override { ++zoomed; }
    bool windowHidden() override { return hidden; }
    bool hasLauncherWindow() override { return launcherWindow; }
    void setUpdateControlVisible(bool visible) override { updateControlVisible = visible; }
    std::string currentPageUrl() override { return pageUrl; }
    void deliverEvent(const std::string& payloadJson) override;
    void terminate() override { ++terminated; }
    void showSavePanel(const SavePanelRequest& request, std::function<void(std::optional<fs::path>)> done) override;
    void showFolderPanel(const FolderPanelRequest& request,
                         std::function<void(std::optional<fs::path>)> done) override;
    void showAlert(const AlertRequest& request) override { alerts.push_back(request); }
    void openUrl(const std::string& url) override { openedUrls.push_back(url); }
    void openPath(const fs::path& path) override { openedPaths.push_back(path); }
    void beep() override { ++beeps; }
    void setClipboardText(const std::string& text) override { clipboard.push_back(text); }

    // The repeating timers registered so far, to fire by hand.
    std::vector<Job> timerJobs;
    std::vector<SavePanelRequest> savePanels;
    std::vector<FolderPanelRequest> folderPanels;
};

} // namespace kavrel::test
