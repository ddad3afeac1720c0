#pragma once
// Development builds only: when the environment variable KAVREL_GTK_PROBE is set, the GTK host
// reports on standard error how its start went, for the smoke test and the start-up benchmark:
//   page-message: <action>     for every page message (never its body, which may hold secrets)
//   probe-timing: <ms>         milliseconds from process start until the first state event ran in the page
//   probe: <json string>       the page's visible text about a second after that, and again about a
//                              second after each "launching", "gameEnded", "social-account" and "desk"
//                              event has run in the page
//   probe-error: <reason>      when the text could not be read
//   probe-file-chooser: <patterns> multiple=<0|1>   the filter of every file chooser shown
//   probe-alert: <message>     for every alert shown
// With KAVREL_GTK_PROBE_SCRIPT naming a file, that script also runs in every document the main frame
// loads (the window tests use it to see where real clicks land).
//   probe-filter: <how>        how the page's read rule was put in force: "compiled" or "loaded"
//   probe-mark: <step> <ms>    milliseconds from process start to each step of the start, for the
//                              benchmark's breakdown: "toolkit" (GTK is up), "window" (window and view
//                              made), "filter" (read rule in force, page load asked), "committed" (the
//                              page's document arrived), "ready" (the page announced itself),
//                              "state" (the first state event handed to the page)
// Release builds never create a probe.
#include "core/json.h"
#include "platform/gtk/gobject_ptr.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace kavrel {

class StartupProbe {
  public:
    // Nothing unless this is a development build and KAVREL_GTK_PROBE is set.
    static std::unique_ptr<StartupProbe> fromEnvironment();

    void pageMessage(const Json& body);
    void addTestScript(WebKitUserContentManager* contents);
    void fileChooser(const std::vector<std::string>& patterns, bool multiple);
    void alert(const std::string& message);
    void filterInstalled(const char* how);
    // One step of the start; each step is reported once.
    void mark(const char* step);
    // True for the first state event handed to the page and for every "launching", "gameEnded",
    // "social-account" and "desk" event: the page's text is read after those.
    bool wantsPageText(const std::string& payloadJson);
    // An event that wantsPageText chose has run in the page.
    void eventDelivered(WebKitWebView* web);

  private:
    static gboolean readPageText(gpointer self) noexcept;
    static void pageTextRead(GObject* web, GAsyncResult* result, gpointer self) noexcept;

    std::vector<std::string> marked_;
    bool stateSeen_ = false;
    bool timingReported_ = false;
    GObjectPtr<WebKitWebView> web_;
};

} // namespace kavrel
