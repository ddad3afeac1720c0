#pragma once
// What the core asks of the shell it runs in: the run loop, the window and web view, panels and
// alerts, and a few desktop services. One implementation per backend (gtk/, headless/); the checks
// shared by every backend (own page, drag strip, quit rule) live in the core, not here.
#include "core/async.h"
#include "core/fs.h"
#include "core/json.h"
#include "platform/screen_size.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kavrel {

struct WindowRequest {
    std::string title;       // "Kavrel Games"
    ScreenSize size;         // default content size, already capped by the work area
    ScreenSize minimumSize;  // 840 × 560
    fs::path page;           // the page to load (resources/Web/index.html)
    fs::path readableFolder; // the only folder the page may read (resources/Web)
};

// An application-modal alert, or a sheet attached to the main window.
enum class AlertStyle { modal, sheet };

struct AlertRequest {
    std::string message;     // the alert's message text
    std::string informative; // its informative text
    AlertStyle style = AlertStyle::modal;
};

struct SavePanelRequest {
    std::string proposedName;      // "Kavrel Games.json"
    std::string contentType;       // MIME type, "application/json"
    std::string filterPattern;     // "*.json"
    std::string filterName = "JSON"; // what the panel calls the filter
};

struct FolderPanelRequest {
    std::string title; // the panel's title
};

class Host : public MainQueue {
public:
    // Run loop.
    virtual void every(std::chrono::milliseconds interval, Job job) = 0;

    // Screen: the main screen's visible frame (work area); nothing when there is no screen.
    virtual std::optional<ScreenSize> visibleScreenSize() = 0;

    // Window and web view.
    virtual void createWindow(const WindowRequest& request) = 0;
    virtual void minimizeWindow() = 0;
    virtual void zoomWindow() = 0;
    // True while the window is miniaturized or the application hidden.
    virtual bool windowHidden() = 0;
    // Whether the main window is the launcher's own window class (it has the update-control flag).
    virtual bool hasLauncherWindow() = 0;
    virtual void setUpdateControlVisible(bool visible) = 0;
    // The web view's current URL ("file:///..."), empty when there is none.
    virtual std::string currentPageUrl() = 0;
    // Calls window.nativeEvent(JSON.parse(payload)) in the page without waiting for it.
    virtual void deliverEvent(const std::string& payloadJson) = 0;
    // Ends the application now (the quit rule has already been applied by the core).
    virtual void terminate() = 0;

    // Panels and alerts; answers arrive later on the main thread.
    virtual void showSavePanel(const SavePanelRequest& request, std::function<void(std::optional<fs::path>)> done) = 0;
    // An open panel that chooses one folder and nothing else; nothing when it was cancelled.
    virtual void showFolderPanel(const FolderPanelRequest& request,
                                 std::function<void(std::optional<fs::path>)> done) = 0;
    virtual void showAlert(const AlertRequest& request) = 0;

    // Desktop services.
    virtual void openUrl(const std::string& url) = 0;
    virtual void openPath(const fs::path& path) = 0;
    virtual void beep() = 0;
    virtual void setClipboardText(const std::string& text) = 0;
};

// What a host reports to the application it runs: start-up, page messages, the quit rule and
// re-activation, all on the main thread. The host knows nothing else about the application.
class HostDelegate {
public:
    virtual ~HostDelegate() = default;
    // Once, after the host is ready to create the window.
    virtual void applicationDidFinishLaunching() = 0;
    // The quit rule: true when the application may terminate now (the delegate shows why not).
    virtual bool applicationShouldTerminate() = 0;
    virtual void applicationDidBecomeActive() = 0;
    // A message the page posted to "launcher".
    virtual void didReceiveScriptMessage(const Json& body, bool mainFrame) = 0;
    // Work the host must wait for before it may exit on its own (the stdio host).
    virtual bool hasPendingWork() const = 0;
    // Once, when the main loop has ended and the process is about to exit (the application object
    // itself is not destroyed: background threads may still hold it).
    virtual void applicationWillTerminate() {}
};

} // namespace kavrel
