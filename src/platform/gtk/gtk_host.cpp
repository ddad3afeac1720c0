#include "platform/gtk/gtk_host.h"

#include "core/fs.h"
#include "core/json.h"
#include "platform/files.h"
#include "platform/host_options.h"
#include "platform/window_policy.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace kavrel {

namespace {

// The page receives one dictionary; WebKitGTK refuses booleans and arrays among the arguments of
// an async call, so the event travels as one JSON string and is parsed on the page's side.
constexpr const char* kEventBody = "return window.nativeEvent(JSON.parse(payload));";

constexpr const char* kFilterIdentifier = "web-folder";

std::string regexEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".*+?^$()[]{}|\\").find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// WebKitGTK has no "read access to this folder only" switch. A content blocker that refuses every
// load except those under the readable folder gives the same confinement, also for folders whose
// names need percent-encoding. Inline data for pictures and fonts reads nothing from disk.
std::string readableFolderRules(const fs::path& folder) {
    std::string prefix = fileUrl(folder);
    while (prefix.ends_with('/'))
        prefix.pop_back();
    prefix += '/';
    Json rules = Json::array();
    rules.push_back({{"trigger", {{"url-filter", ".*"}}}, {"action", {{"type", "block"}}}});
    rules.push_back(
        {{"trigger", {{"url-filter", "^" + regexEscape(prefix)}, {"url-filter-is-case-sensitive", true}}},
         {"action", {{"type", "ignore-previous-rules"}}}});
    rules.push_back(
        {{"trigger", {{"url-filter", "^data:"}, {"resource-type", Json::array({"image", "font"})}}},
         {"action", {{"type", "ignore-previous-rules"}}}});
    rules.push_back({{"trigger", {{"url-filter", "^blob:"}}}, {"action", {{"type", "ignore-previous-rules"}}}});
    return rules.dump();
}

GtkFileFilter* makeFilter(const std::string& name, const std::vector<std::string>& mimeTypes,
                          const std::vector<std::string>& patterns) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& type : mimeTypes)
        gtk_file_filter_add_mime_type(filter, type.c_str());
    for (const auto& pattern : patterns)
        gtk_file_filter_add_pattern(filter, pattern.c_str());
    return filter;
}

void launchDefault(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) noexcept {
            GErrorPtr error;
            if (!g_app_info_launch_default_for_uri_finish(result, error.out()))
                std::cerr << "kavrel-launcher: nothing could open it: " << error.message() << std::endl;
        },
        nullptr);
}

// The family of the desktop's interface font ("Cantarell 11" → "Cantarell"), as GTK itself uses it.
std::string desktopFontFamily() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return {};
    gchar* raw = nullptr;
    g_object_get(settings, "gtk-font-name", &raw, nullptr);
    GCharPtr name{raw};
    if (!name) return {};
    PangoFontDescription* description = pango_font_description_from_string(name.get());
    const char* family = description ? pango_font_description_get_family(description) : nullptr;
    std::string out = family ? family : "";
    if (description) pango_font_description_free(description);
    return out;
}

void addHostFont(WebKitUserContentManager* contents) {
    auto sheet = hostFontStyleSheet(desktopFontFamily());
    if (!sheet) return;
    WebKitUserStyleSheet* style = webkit_user_style_sheet_new(
        sheet->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(contents, style);
    webkit_user_style_sheet_unref(style);
}

// One open-file or save-file dialog in flight, with whatever its answer must reach.
struct FileDialog {
    GObjectPtr<GtkFileChooserNative> dialog;
    GObjectPtr<WebKitFileChooserRequest> request;       // the page's file input, for open dialogs
    std::function<void(std::optional<fs::path>)> saved; // the core's answer, for save and folder dialogs
};

void fileDialogAnswered(GtkNativeDialog* native, gint response, gpointer data) noexcept {
    // The emission holds its own reference to the dialog, so dropping ours here is safe.
    std::unique_ptr<FileDialog> pending(static_cast<FileDialog*>(data));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    bool accepted = response == GTK_RESPONSE_ACCEPT;
    if (pending->request) {
        GSList* names = accepted ? gtk_file_chooser_get_filenames(chooser) : nullptr;
        std::vector<const gchar*> files;
        for (GSList* item = names; item; item = item->next)
            files.push_back(static_cast<const gchar*>(item->data));
        if (files.empty()) {
            webkit_file_chooser_request_cancel(pending->request.get());
        } else {
            files.push_back(nullptr);
            webkit_file_chooser_request_select_files(pending->request.get(), files.data());
        }
        g_slist_free_full(names, g_free);
        return;
    }
    std::optional<fs::path> target;
    if (accepted)
        if (GCharPtr name{gtk_file_chooser_get_filename(chooser)}) target = fs::path(name.get());
    if (pending->saved) pending->saved(target);
}

void showFileDialog(std::unique_ptr<FileDialog> pending) {
    GtkNativeDialog* native = GTK_NATIVE_DIALOG(pending->dialog.get());
    gtk_native_dialog_set_modal(native, TRUE);
    g_signal_connect(native, "response", G_CALLBACK(fileDialogAnswered), pending.release());
    gtk_native_dialog_show(native);
}

// The page's answer to "which kind of file", with the file input it belongs to.
struct KindQuestion {
    GtkHost* host;
    GObjectPtr<WebKitFileChooserRequest> request;
};

} // namespace

GtkHost::GtkHost() : probe_(StartupProbe::fromEnvironment()) {
    if (probe_) probe_->mark("toolkit");
}

GtkHost::~GtkHost() {
    if (windowAlive_) gtk_widget_destroy(window_.get());
}

// ---- run loop ----------------------------------------------------------------------------------

// One idle source drains every job posted so far, so jobs keep their order across threads and a
// burst of progress events costs one main-loop wake-up rather than one source each.
void GtkHost::post(Job job) {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(job));
    if (drainScheduled_) return;
    drainScheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkHost::runPosted, this, nullptr);
}

gboolean GtkHost::runPosted(gpointer self) noexcept {
    auto* host = static_cast<GtkHost*>(self);
    std::deque<Job> jobs;
    {
        std::lock_guard lock(host->postedMutex_);
        jobs.swap(host->posted_);
        host->drainScheduled_ = false;
    }
    for (auto& job : jobs)
        job();
    return G_SOURCE_REMOVE;
}

void GtkHost::every(std::chrono::milliseconds interval, Job job) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(interval.count()),
        [](gpointer data) noexcept -> gboolean {
            (*static_cast<Job*>(data))();
            return G_SOURCE_CONTINUE;
        },
        new Job(std::move(job)), [](gpointer data) noexcept { delete static_cast<Job*>(data); });
}

void GtkHost::terminate() {
    terminated_ = true;
    if (gtk_main_level() > 0) gtk_main_quit();
}

// ---- screen and window -------------------------------------------------------------------------

std::optional<ScreenSize> GtkHost::visibleScreenSize() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) return std::nullopt;
    return ScreenSize{area.width, area.height};
}

void GtkHost::createWindow(const WindowRequest& request) {
    request_ = request;
    // The rule loads on WebKit's own thread while the window and the view are made below.
    installFilterThenLoad();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window_ = GObjectPtr<GtkWidget>::retain(window);
    windowAlive_ = true;
    gtk_window_set_title(GTK_WINDOW(window), request.title.c_str());
    // The page draws its own title bar and window buttons.
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), request.size.width, request.size.height);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // Black until the page paints, instead of the theme's light window colour.
    auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), "window { background-color: #000000; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkHost::deleteEvent), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&GtkHost::focusIn), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkHost::destroyed), this);

    // Connect before registering, so no message can arrive unheard.
    auto contents = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    g_signal_connect(contents.get(), "script-message-received::launcher", G_CALLBACK(&GtkHost::scriptMessage),
                     this);
    webkit_user_content_manager_register_script_message_handler(contents.get(), "launcher");
    if (probe_) probe_->addTestScript(contents.get());
    addHostFont(contents.get());

    GtkWidget* view = webkit_web_view_new_with_user_content_manager(contents.get());
    web_ = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(view));
    WebKitSettings* settings = webkit_web_view_get_settings(web_.get());
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // Transparent, so the window's black shows through until the page has painted.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(web_.get(), &clear);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkHost::decidePolicy), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(&GtkHost::permissionRequest), this);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(&GtkHost::runFileChooser), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&GtkHost::buttonPress), this);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(&GtkHost::pointerMotion), this);
    g_signal_connect(view, "button-release-event", G_CALLBACK(&GtkHost::buttonRelease), this);
    // The content's size request is the window's minimum size.
    gtk_widget_set_size_request(view, request.minimumSize.width, request.minimumSize.height);
    gtk_container_add(GTK_CONTAINER(window), view);

    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    if (probe_) {
        probe_->mark("window");
        g_signal_connect(view, "load-changed", G_CALLBACK(&GtkHost::loadChanged), this);
    }
}

void GtkHost::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept {
    auto* host = static_cast<GtkHost*>(self);
    if (event == WEBKIT_LOAD_COMMITTED) host->probe_->mark("committed");
}

// The page may load only once its read rule is in force. The answer arrives through the main loop,
// so never before createWindow has made the view it is added to. Compiling the rule is asynchronous and
// costs a noticeable part of the start, so the compiled rule is kept in the cache folder with the
// source it came from, and loaded instead whenever that source has not changed. The source itself
// is kept, not a digest of it: it is small, and a digest would load libcrypto before the first screen.
void GtkHost::installFilterThenLoad() {
    GCharPtr storePath{g_build_filename(g_get_user_cache_dir(), "kavrel-games", "content-filters", nullptr)};
    filterStore_ = GObjectPtr<WebKitUserContentFilterStore>::adopt(
        webkit_user_content_filter_store_new(storePath.get()));
    filterRules_ = readableFolderRules(request_.readableFolder);
    filterSourceFile_ = fs::path(storePath.get()) / (std::string(kFilterIdentifier) + ".source");
    if (readFile(filterSourceFile_) == filterRules_) {
        webkit_user_content_filter_store_load(filterStore_.get(), kFilterIdentifier, nullptr,
                                              &GtkHost::filterLoaded, this);
        return;
    }
    compileFilter();
}

void GtkHost::compileFilter() {
    GBytes* source = g_bytes_new(filterRules_.data(), filterRules_.size());
    webkit_user_content_filter_store_save(filterStore_.get(), kFilterIdentifier, source, nullptr,
                                          &GtkHost::filterSaved, this);
    g_bytes_unref(source);
}

void GtkHost::filterLoaded(GObject* store, GAsyncResult* result, gpointer self) noexcept {
    auto* host = static_cast<GtkHost*>(self);
    GErrorPtr error;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_load_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, error.out());
    if (!host->windowAlive_) {
        if (filter) webkit_user_content_filter_unref(filter);
        return;
    }
    if (!filter) {
        // Gone or unreadable (another WebKit version, a cleared cache): compiled again.
        host->compileFilter();
        return;
    }
    if (host->probe_) host->probe_->filterInstalled("loaded");
    host->useFilter(filter);
}

void GtkHost::filterSaved(GObject* store, GAsyncResult* result, gpointer self) noexcept {
    auto* host = static_cast<GtkHost*>(self);
    GErrorPtr error;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, error.out());
    if (!host->windowAlive_) {
        if (filter) webkit_user_content_filter_unref(filter);
        return;
    }
    if (!filter && !host->filterInTemporaryStore_) {
        // The cache folder cannot hold it (not writable, a file in its place): the page's modules
        // still need the rule, so it is compiled once more into a private folder of this run.
        GErrorPtr folderError;
        GCharPtr folder{g_dir_make_tmp("kavrel-games-filters-XXXXXX", folderError.out())};
        if (folder) {
            host->filterInTemporaryStore_ = true;
            host->filterStore_ = GObjectPtr<WebKitUserContentFilterStore>::adopt(
                webkit_user_content_filter_store_new(folder.get()));
            host->compileFilter();
            return;
        }
    }
    if (!filter) {
        std::cerr << "kavrel-launcher: the page's read rule could not be installed: " << error.message()
                  << std::endl;
        host->loadPage(PageFileReads::none);
        return;
    }
    if (!host->filterInTemporaryStore_) {
        try {
            atomicWrite(host->filterSourceFile_, host->filterRules_);
        } catch (const std::exception&) {
            // Without the source the next start compiles the rule again; nothing else depends on it.
        }
    }
    if (host->probe_) host->probe_->filterInstalled("compiled");
    host->useFilter(filter);
}

void GtkHost::useFilter(WebKitUserContentFilter* filter) {
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(web_.get()), filter);
    webkit_user_content_filter_unref(filter);
    loadPage(PageFileReads::confinedToPage);
}

// Scripts that read files over file:// (modules, fetch) are allowed only while the read rule
// confines them to the page's folder; without the rule the page still runs, reading nothing extra.
void GtkHost::loadPage(PageFileReads reads) {
    WebKitSettings* settings = webkit_web_view_get_settings(web_.get());
    webkit_settings_set_allow_file_access_from_file_urls(settings,
                                                         reads == PageFileReads::confinedToPage ? TRUE : FALSE);
    webkit_web_view_load_uri(web_.get(), fileUrl(request_.page).c_str());
}

GtkWindow* GtkHost::parentWindow() const {
    return windowAlive_ ? GTK_WINDOW(window_.get()) : nullptr;
}

void GtkHost::minimizeWindow() {
    if (windowAlive_) gtk_window_iconify(GTK_WINDOW(window_.get()));
}

void GtkHost::zoomWindow() {
    if (!windowAlive_) return;
    GtkWindow* window = GTK_WINDOW(window_.get());
    if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
    else
        gtk_window_maximize(window);
}

bool GtkHost::windowHidden() {
    if (!windowAlive_ || !gtk_widget_get_visible(window_.get())) return true;
    GdkWindow* surface = gtk_widget_get_window(window_.get());
    if (!surface) return true;
    return (gdk_window_get_state(surface) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0;
}

std::string GtkHost::currentPageUrl() {
    const gchar* uri = web_ ? webkit_web_view_get_uri(web_.get()) : nullptr;
    return uri ? uri : "";
}

bool GtkHost::ownPageShown() {
    return windowAlive_ && isOwnPage(currentPageUrl(), request_.page);
}

gboolean GtkHost::deleteEvent(GtkWidget*, GdkEvent*, gpointer self) noexcept {
    auto* host = static_cast<GtkHost*>(self);
    // The core shows the alert itself when it refuses.
    if (!host->launcher_ || host->launcher_->applicationShouldTerminate()) host->terminate();
    return TRUE;
}

gboolean GtkHost::focusIn(GtkWidget*, GdkEventFocus*, gpointer self) noexcept {
    auto* host = static_cast<GtkHost*>(self);
    if (host->launcher_) host->launcher_->applicationDidBecomeActive();
    return FALSE;
}

// The only window is gone: the application ends with it.
void GtkHost::destroyed(GtkWidget*, gpointer self) noexcept {
    auto* host = static_cast<GtkHost*>(self);
    host->windowAlive_ = false;
    host->terminate();
}

// The page's top strip is the title bar. It is handled here, before the page sees the press, because
// a drag started later from a page message races the pointer and loses double clicks. The move starts
// only once the pointer travels with the button held, like a toolkit's own title bar: a window
// manager that is already moving the window ignores the restore a double click then asks for.
gboolean GtkHost::buttonPress(GtkWidget* view, GdkEventButton* event, gpointer self) noexcept {
    auto* host = static_cast<GtkHost*>(self);
    if (event->button != GDK_BUTTON_PRIMARY || !host->windowAlive_) return FALSE;
    int clicks = event->type == GDK_2BUTTON_PRESS ? 2 : event->type == GDK_3BUTTON_PRESS ? 3 : 1;
    // The view fills the window, but its event may come from a child surface: measure from the root.
    GdkWindow* surface = gtk_widget_get_window(host->window_.get());
    int originX = 0, originY = 0;
    if (surface) gdk_window_get_origin(surface, &originX, &originY);
    double x = event->x_root - originX, y = event->y_root - originY;
    double width = gtk_widget_get_allocated_width(view);
    StripPress press = stripPress(x, y, width, host->updateControlVisible_, clicks);
    if (press == StripPress::passOn) return FALSE;
    host->stripHold_ = {true, press == StripPress::drag, event->x_root, event->y_root};
    if (press == StripPress::zoom) host->zoomWindow();
    return TRUE;
}

gboolean GtkHost::pointerMotion(GtkWidget* view, GdkEventMotion* event, gpointer self) noexcept {
    auto* host = static_cast<GtkHost*>(self);
    StripHold& hold = host->stripHold_;
    if (!hold.held) return FALSE;
    // The release went elsewhere (a grab took it): the page has the pointer again.
    if (!(event->state & GDK_BUTTON1_MASK)) {
        hold = {};
        return FALSE;
    }
    if (!hold.mayDrag) return TRUE;
    if (!gtk_drag_check_threshold(view, static_cast<gint>(hold.xRoot), static_cast<gint>(hold.yRoot),
                                  static_cast<gint>(event->x_root), static_cast<gint>(event->y_root)))
        return TRUE;
    // The window manager takes the pointer from here; the release never reaches us.
    hold.held = false;
    gtk_window_begin_move_drag(GTK_WINDOW(host->window_.get()), GDK_BUTTON_PRIMARY,
                               static_cast<gint>(hold.xRoot), static_cast<gint>(hold.yRoot), event->time);
    return TRUE;
}

gboolean GtkHost::buttonRelease(GtkWidget*, GdkEventButton* event, gpointer self) noexcept {
    auto* host = static_cast<GtkHost*>(self);
    if (event->button != GDK_BUTTON_PRIMARY || !host->stripHold_.held) return FALSE;
    host->stripHold_ = {};
    return TRUE;
}

// ---- the page ----------------------------------------------------------------------------------

// The signal names no frame. Sub-frames cannot hold a document of their own (the navigation and
// response policies below refuse them), so whatever posts here is the main frame.
void GtkHost::scriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                            gpointer self) noexcept {
    auto* host = static_cast<GtkHost*>(self);
    GCharPtr json{jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0)};
    // A body that is not JSON (undefined, a cycle) is a body that is not a dictionary: dropped by the core.
    Json body = json ? parseJson(json.get()).value_or(Json()) : Json();
    if (host->probe_) {
        host->probe_->pageMessage(body);
        if (stringAt(body, "action") == "ready") host->probe_->mark("ready");
    }
    if (host->launcher_) host->launcher_->didReceiveScriptMessage(body, true);
}

void GtkHost::deliverEvent(const std::string& payloadJson) {
    if (!web_ || !windowAlive_) return;
    // A GVariant string must be UTF-8; the core's events always are, so this only guards the call.
    if (!g_utf8_validate(payloadJson.data(), static_cast<gssize>(payloadJson.size()), nullptr)) return;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payloadJson.c_str()));
    // Nobody waits for the page: a missing nativeEvent or an exception in it is ignored.
    bool probed = probe_ && probe_->wantsPageText(payloadJson);
    if (probed) probe_->mark("state");
    webkit_web_view_call_async_javascript_function(
        web_.get(), kEventBody, -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
        probed ? &GtkHost::eventDelivered : nullptr, this);
}

void GtkHost::eventDelivered(GObject* web, GAsyncResult* result, gpointer self) noexcept {
    auto* host = static_cast<GtkHost*>(self);
    GErrorPtr error;
    auto value = GObjectPtr<JSCValue>::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(web), result, error.out()));
    if (host->probe_) host->probe_->eventDelivered(WEBKIT_WEB_VIEW(web));
}

gboolean GtkHost::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer self) noexcept {
    auto* host = static_cast<GtkHost*>(self);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // The own page only (reloads included); links to anything else do nothing.
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
        const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (uri && isOwnPage(uri, host->request_.page))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // Only the main frame shows a document, and only one WebKit can display (never a download);
        // this also stops a frame that loads the own page.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
            webkit_response_policy_decision_is_mime_type_supported(response))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Camera and microphone are always refused without asking; the page needs no other permission either.
gboolean GtkHost::permissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) noexcept {
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean GtkHost::runFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request,
                                 gpointer self) noexcept {
    auto* host = static_cast<GtkHost*>(self);
    if (!host->ownPageShown()) {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    // WebKitGTK drops the file input's extension filters, so the page is asked which kind it wants.
    auto* question = new KindQuestion{host, GObjectPtr<WebKitFileChooserRequest>::retain(request)};
    webkit_web_view_evaluate_javascript(
        view, kFileKindScript, -1, nullptr, nullptr, nullptr,
        [](GObject* web, GAsyncResult* result, gpointer data) noexcept {
            std::unique_ptr<KindQuestion> asked(static_cast<KindQuestion*>(data));
            GErrorPtr error;
            auto answer = GObjectPtr<JSCValue>::adopt(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web), result, error.out()));
            if (!answer || !asked->host->ownPageShown()) {
                webkit_file_chooser_request_cancel(asked->request.get());
                return;
            }
            std::string kind;
            if (jsc_value_is_string(answer.get())) kind = GCharPtr{jsc_value_to_string(answer.get())}.get();
            asked->host->chooseFiles(std::move(asked->request), kind);
        },
        question);
    return TRUE;
}

void GtkHost::chooseFiles(GObjectPtr<WebKitFileChooserRequest> request, const std::string& kind) {
    std::vector<std::string> accepted;
    if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request.get()))
        for (; *types; ++types) accepted.emplace_back(*types);
    FileChooserFilter filter =
        fileChooserFilter(kind, webkit_file_chooser_request_get_select_multiple(request.get()), accepted);
    auto pending = std::make_unique<FileDialog>();
    pending->dialog = GObjectPtr<GtkFileChooserNative>::adopt(
        gtk_file_chooser_native_new(nullptr, parentWindow(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, filter.allowMultiple ? TRUE : FALSE);
    gtk_file_chooser_add_filter(chooser, makeFilter(filter.name, filter.mimeTypes, filter.patterns));
    if (probe_) probe_->fileChooser(filter.patterns.empty() ? filter.mimeTypes : filter.patterns, filter.allowMultiple);
    pending->request = std::move(request);
    showFileDialog(std::move(pending));
}

// ---- panels and alerts -------------------------------------------------------------------------

void GtkHost::showSavePanel(const SavePanelRequest& request,
                            std::function<void(std::optional<fs::path>)> done) {
    auto pending = std::make_unique<FileDialog>();
    pending->dialog = GObjectPtr<GtkFileChooserNative>::adopt(
        gtk_file_chooser_native_new(nullptr, parentWindow(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog.get());
    gtk_file_chooser_set_current_name(chooser, request.proposedName.c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_add_filter(chooser,
                                makeFilter(request.filterName, {request.contentType}, {request.filterPattern}));
    pending->saved = std::move(done);
    showFileDialog(std::move(pending));
}

void GtkHost::showFolderPanel(const FolderPanelRequest& request,
                              std::function<void(std::optional<fs::path>)> done) {
    auto pending = std::make_unique<FileDialog>();
    pending->dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
        request.title.c_str(), parentWindow(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    // Left to itself GTK's own dialog opens on its "Recent" list, where a folder chooser has nothing to
    // choose and its button stays disabled, even for a path typed into the location field.
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    pending->saved = std::move(done);
    showFileDialog(std::move(pending));
}

// Both kinds of alert stay above the window: an application-modal dialog without a parent could be
// stacked under the window it blocks. A sheet is also centred on it and goes away with it.
void GtkHost::showAlert(const AlertRequest& request) {
    if (probe_) probe_->alert(request.message);
    GtkWidget* dialog = gtk_message_dialog_new(
        parentWindow(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", request.message.c_str());
    if (!request.informative.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                                 request.informative.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request_.title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog),
                            request.style == AlertStyle::sheet ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    g_signal_connect_swapped(dialog, "response", G_CALLBACK(gtk_widget_destroy), dialog);
    gtk_widget_show(dialog);
}

// ---- desktop services --------------------------------------------------------------------------

void GtkHost::openUrl(const std::string& url) {
    if (!url.empty()) launchDefault(url);
}

void GtkHost::openPath(const fs::path& path) {
    GErrorPtr error;
    GCharPtr uri{g_filename_to_uri(fs::absolute(path).c_str(), nullptr, error.out())};
    if (uri) launchDefault(uri.get());
}

void GtkHost::beep() {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
}

void GtkHost::setClipboardText(const std::string& text) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                           static_cast<gint>(text.size()));
}

// ---- entry -------------------------------------------------------------------------------------

int runGtkHost(int argc, char** argv, const DelegateFactory& makeDelegate) {
    g_set_application_name("Kavrel Games");
    if (!gtk_init_check(&argc, &argv)) {
        std::cerr << "kavrel-launcher: no display to open the window on; use --headless" << std::endl;
        return 1;
    }
    // gtk_init adopts the user's locale; numbers in files and messages must keep a decimal point.
    std::setlocale(LC_NUMERIC, "C");

    GtkHost host;
    std::unique_ptr<HostDelegate> delegate = makeDelegate(host);
    host.attach(*delegate);
    delegate->applicationDidFinishLaunching();
    if (!host.terminated()) gtk_main();
    delegate->applicationWillTerminate();

    // Background threads may still post to the host; leave without tearing down what they use.
    // Games already started keep running on their own.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

} // namespace kavrel

