#pragma once
// The desktop host on Linux: one undecorated GTK 3 window whose whole content is a WebKitGTK view
// showing the page. The GLib default main context is the launcher's main queue. Window rules shared
// with other hosts (own page, drag strip, file kinds, quit rule) come from the core; this class only
// maps them onto GTK and WebKit.
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/startup_probe.h"
#include "platform/host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <mutex>

namespace kavrel {

class GtkHost : public Host {
  public:
    // gtk_init must have run on this thread; the host is used on it from then on.
    GtkHost();
    ~GtkHost() override;
    GtkHost(const GtkHost&) = delete;
    GtkHost& operator=(const GtkHost&) = delete;

    // The application that receives page messages, quit requests and activation. Set before the
    // window is created; it must outlive every main-loop iteration of this host.
    void attach(HostDelegate& delegate) { launcher_ = &delegate; }
    // True once terminate() was called, also before the main loop runs.
    bool terminated() const { return terminated_; }

    void post(Job job) override;
    void every(std::chrono::milliseconds interval, Job job) override;
    std::optional<ScreenSize> visibleScreenSize() override;
    void createWindow(const WindowRequest& request) override;
    void minimizeWindow() override;
    void zoomWindow() override;
    bool windowHidden() override;
    bool hasLauncherWindow() override { return static_cast<bool>(window_); }
    void setUpdateControlVisible(bool visible) override { updateControlVisible_ = visible; }
    std::string currentPageUrl() override;
    void deliverEvent(const std::string& payloadJson) override;
    void terminate() override;
    void showSavePanel(const SavePanelRequest& request,
                       std::function<void(std::optional<fs::path>)> done) override;
    void showFolderPanel(const FolderPanelRequest& request,
                         std::function<void(std::optional<fs::path>)> done) override;
    void showAlert(const AlertRequest& request) override;
    void openUrl(const std::string& url) override;
    void openPath(const fs::path& path) override;
    void beep() override;
    void setClipboardText(const std::string& text) override;

  private:
    // Signal and callback entries; each receives the host as its user data.
    static gboolean runPosted(gpointer self) noexcept;
    static void scriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer self) noexcept;
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) noexcept;
    static gboolean permissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) noexcept;
    static gboolean runFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) noexcept;
    static gboolean buttonPress(GtkWidget*, GdkEventButton* event, gpointer self) noexcept;
    static gboolean pointerMotion(GtkWidget*, GdkEventMotion* event, gpointer self) noexcept;
    static gboolean buttonRelease(GtkWidget*, GdkEventButton* event, gpointer self) noexcept;
    static gboolean deleteEvent(GtkWidget*, GdkEvent*, gpointer self) noexcept;
    static gboolean focusIn(GtkWidget*, GdkEventFocus*, gpointer self) noexcept;
    static void destroyed(GtkWidget*, gpointer self) noexcept;
    static void filterSaved(GObject* store, GAsyncResult* result, gpointer self) noexcept;
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
    static void filterLoaded(GObject* store, GAsyncResult* result, gpointer self) noexcept;
    static void eventDelivered(GObject* web, GAsyncResult* result, gpointer self) noexcept;

    void installFilterThenLoad();
    void compileFilter();
    void useFilter(WebKitUserContentFilter* filter);
    // Whether the page's scripts may read files over file:// (only what the read rule allows).
    enum class PageFileReads { confinedToPage, none };
    void loadPage(PageFileReads reads);
    void chooseFiles(GObjectPtr<WebKitFileChooserRequest> request, const std::string& kind);
    GtkWindow* parentWindow() const;
    bool ownPageShown();

    HostDelegate* launcher_ = nullptr;

    std::mutex postedMutex_;
    std::deque<Job> posted_;
    bool drainScheduled_ = false;

    WindowRequest request_;
    GObjectPtr<GtkWidget> window_;
    GObjectPtr<WebKitWebView> web_;
    GObjectPtr<WebKitUserContentFilterStore> filterStore_;
    std::string filterRules_;
    fs::path filterSourceFile_;
    // The rule went to a private folder of this run because the cache folder could not hold it.
    bool filterInTemporaryStore_ = false;
    bool windowAlive_ = false;
    bool updateControlVisible_ = false;
    // A press in the drag strip that the page never saw: its release is the window's too, and the
    // window moves once the pointer has travelled the drag threshold with the button held.
    struct StripHold {
        bool held = false;
        bool mayDrag = false;
        double xRoot = 0, yRoot = 0;
    } stripHold_;
    bool terminated_ = false;
    std::unique_ptr<StartupProbe> probe_;
};

} // namespace kavrel
