#include "platform/gtk/startup_probe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace kavrel {

#ifdef KAVREL_DEVELOPMENT

namespace {

// Taken while the program's static objects are built, a few milliseconds after exec; only used when
// the kernel's own record of the start cannot be read.
const auto staticStart = std::chrono::steady_clock::now();

// The kernel records the start in clock ticks since boot (field 22 of /proc/self/stat), which also
// covers loading the toolkit's libraries before main.
std::optional<double> kernelMillisecondsSinceStart() {
    std::ifstream file("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name (field 2) may hold spaces and parentheses; the fields after its last ')' are plain.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22; ++index)
        if (!(fields >> field)) return std::nullopt;
    long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    timespec now{};
    if (ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
    double started = std::strtod(field.c_str(), nullptr) * 1000.0 / static_cast<double>(ticksPerSecond);
    double elapsed =
        static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6 - started;
    // A clock that disagrees with the kernel's record gives nonsense; fall back rather than print it.
    if (elapsed < 0 || elapsed > 3'600'000) return std::nullopt;
    return elapsed;
}

long long millisecondsSinceStart() {
    if (auto elapsed = kernelMillisecondsSinceStart()) return static_cast<long long>(*elapsed + 0.5);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 staticStart)
        .count();
}

// The page chooses its action names; keep the report one line whatever it sends.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text.substr(0, 64))
        out.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
    return out;
}

} // namespace

std::unique_ptr<StartupProbe> StartupProbe::fromEnvironment() {
    const char* wanted = std::getenv("KAVREL_GTK_PROBE");
    if (!wanted || !*wanted) return nullptr;
    return std::make_unique<StartupProbe>();
}

void StartupProbe::pageMessage(const Json& body) {
    auto action = stringAt(body, "action");
    std::cerr << "page-message: " << (action ? printable(*action) : "?") << std::endl;
}

void StartupProbe::addTestScript(WebKitUserContentManager* contents) {
    const char* file = std::getenv("KAVREL_GTK_PROBE_SCRIPT");
    if (!file || !*file) return;
    std::ifstream in(file);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (source.empty()) {
        std::cerr << "probe-error: the probe script " << file << " is empty or unreadable" << std::endl;
        return;
    }
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(contents, script);
    webkit_user_script_unref(script);
}

void StartupProbe::fileChooser(const std::vector<std::string>& patterns, bool multiple) {
    std::string joined;
    for (const auto& pattern : patterns) joined += (joined.empty() ? "" : ",") + pattern;
    std::cerr << "probe-file-chooser: " << (joined.empty() ? "-" : joined) << " multiple=" << (multiple ? 1 : 0)
              << std::endl;
}

void StartupProbe::alert(const std::string& message) { std::cerr << "probe-alert: " << message << std::endl; }

bool StartupProbe::wantsPageText(const std::string& payloadJson) {
    auto event = parseJson(payloadJson);
    auto kind = event ? stringAt(*event, "kind") : std::nullopt;
    if (kind == "launching" || kind == "gameEnded" || kind == "social-account" || kind == "desk") return true;
    if (stateSeen_ || kind != "state") return false;
    stateSeen_ = true;
    return true;
}

void StartupProbe::filterInstalled(const char* how) {
    std::cerr << "probe-filter: " << how << std::endl;
    mark("filter");
}

void StartupProbe::mark(const char* step) {
    if (std::find(marked_.begin(), marked_.end(), step) != marked_.end()) return;
    marked_.emplace_back(step);
    std::cerr << "probe-mark: " << step << " " << millisecondsSinceStart() << std::endl;
}

void StartupProbe::eventDelivered(WebKitWebView* web) {
    if (!timingReported_) {
        timingReported_ = true;
        std::cerr << "probe-timing: " << millisecondsSinceStart() << std::endl;
    }
    web_ = GObjectPtr<WebKitWebView>::retain(web);
    // The page renders the state on its next frames; a second is plenty under a software renderer.
    g_timeout_add(1000, &StartupProbe::readPageText, this);
}

gboolean StartupProbe::readPageText(gpointer self) noexcept {
    auto* probe = static_cast<StartupProbe*>(self);
    // Two animation frames: the text is read once the page has been composited, not merely laid out.
    static constexpr const char* body =
        "await new Promise(function (done) {"
        "  requestAnimationFrame(function () { requestAnimationFrame(done); });"
        "});"
        "return document.body.innerText;";
    webkit_web_view_call_async_javascript_function(probe->web_.get(), body, -1, nullptr, nullptr, nullptr,
                                                   nullptr, &StartupProbe::pageTextRead, probe);
    return G_SOURCE_REMOVE;
}

void StartupProbe::pageTextRead(GObject* web, GAsyncResult* result, gpointer) noexcept {
    GErrorPtr error;
    auto value = GObjectPtr<JSCValue>::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(web), result, error.out()));
    GCharPtr json(value ? jsc_value_to_json(value.get(), 0) : nullptr);
    if (json)
        std::cerr << "probe: " << json.get() << std::endl;
    else
        std::cerr << "probe-error: " << (error ? error.message() : "the page text is not a string")
                  << std::endl;
}

#else

std::unique_ptr<StartupProbe> StartupProbe::fromEnvironment() {
    return nullptr;
}
void StartupProbe::pageMessage(const Json&) {}
void StartupProbe::filterInstalled(const char*) {}
void StartupProbe::mark(const char*) {}
void StartupProbe::addTestScript(WebKitUserContentManager*) {}
void StartupProbe::fileChooser(const std::vector<std::string>&, bool) {}
void StartupProbe::alert(const std::string&) {}
bool StartupProbe::wantsPageText(const std::string&) {
    return false;
}
void StartupProbe::eventDelivered(WebKitWebView*) {}
gboolean StartupProbe::readPageText(gpointer) noexcept {
    return G_SOURCE_REMOVE;
}
void StartupProbe::pageTextRead(GObject*, GAsyncResult*, gpointer) noexcept {}

#endif

} // namespace kavrel

