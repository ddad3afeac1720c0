#pragma once
// The stdio host: page actions arrive as JSON lines on standard input, every event leaves as one JSON
// line on standard output, and nothing else is written there. Panels, alerts and desktop services are
// answered in a scriptable way and described on standard error:
//   - a save panel answers with the --save-to path, or is cancelled without it;
//   - a folder panel answers with the --choose-folder path, or is cancelled without it;
//   - an alert prints "alert: <message> — <informative>";
//   - opening a URL or a file prints "open-url: <url>" / "open-path: <path>"; the sound prints "beep";
//     copying prints "clipboard: <text>";
//   - the window is virtual: "minimize" hides it (the community background poll then runs every
//     4 seconds), "zoom" toggles maximised and shows it again.
// The host exits when its input has ended and no work is pending (a start, queued background work or
// a running game), or when the launcher terminates.
#include "core/async.h"
#include "platform/host.h"

#include <atomic>
#include <optional>

namespace kavrel {

class HeadlessHost : public Host {
public:
    explicit HeadlessHost(std::optional<fs::path> saveTo, std::optional<fs::path> chooseFolder = std::nullopt)
        : saveTo_(std::move(saveTo)), chooseFolder_(std::move(chooseFolder)) {}
    RunLoop& loop() { return loop_; }
    bool terminated() const { return terminated_; }

    void post(Job job) override { loop_.post(std::move(job)); }
    void every(std::chrono::milliseconds interval, Job job) override { loop_.every(interval, std::move(job)); }
    std::optional<ScreenSize> visibleScreenSize() override { return ScreenSize{1280, 800}; }
    void createWindow(const WindowRequest& request) override;
    void minimizeWindow() override { hidden_ = true; }
    void zoomWindow() override {
        hidden_ = false;
        zoomed_ = !zoomed_;
    }
    bool windowHidden() override { return hidden_; }
    bool hasLauncherWindow() override { return windowCreated_; }
    void setUpdateControlVisible(bool visible) override { updateControlVisible_ = visible; }
    std::string currentPageUrl() override { return pageUrl_; }
    void deliverEvent(const std::string& payloadJson) override;
    void terminate() override;
    void showSavePanel(const SavePanelRequest& request, std::function<void(std::optional<fs::path>)> done) override;
    void showFolderPanel(const FolderPanelRequest& request,
                         std::function<void(std::optional<fs::path>)> done) override;
    void showAlert(const AlertRequest& request) override;
    void openUrl(const std::string& url) override;
    void openPath(const fs::path& path) override;
    void beep() override;
    void setClipboardText(const std::string& text) override;

private:
    RunLoop loop_;
    std::optional<fs::path> saveTo_;
    std::optional<fs::path> chooseFolder_;
    std::string pageUrl_;
    bool windowCreated_ = false;
    bool hidden_ = false;
    bool zoomed_ = false;
    bool updateControlVisible_ = false;
    bool terminated_ = false;
};

} // namespace kavrel
