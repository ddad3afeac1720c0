#include "platform/headless/headless_host.h"

#include "platform/host_options.h"
#include "platform/window_policy.h"

#include <cstdio>
#include <iostream>
#include <thread>

namespace kavrel {

void HeadlessHost::createWindow(const WindowRequest& request) {
    windowCreated_ = true;
    pageUrl_ = fileUrl(request.page);
}

void HeadlessHost::deliverEvent(const std::string& payloadJson) {
    std::fwrite(payloadJson.data(), 1, payloadJson.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void HeadlessHost::terminate() {
    terminated_ = true;
    loop_.quit();
}

void HeadlessHost::showSavePanel(const SavePanelRequest& request, std::function<void(std::optional<fs::path>)> done) {
    std::cerr << "save-panel: " << request.proposedName << " -> " << (saveTo_ ? saveTo_->string() : "cancel")
              << std::endl;
    post([done = std::move(done), answer = saveTo_] { done(answer); });
}

void HeadlessHost::showFolderPanel(const FolderPanelRequest& request,
                                   std::function<void(std::optional<fs::path>)> done) {
    std::cerr << "folder-panel: " << request.title << " -> "
              << (chooseFolder_ ? chooseFolder_->string() : "cancel") << std::endl;
    post([done = std::move(done), answer = chooseFolder_] { done(answer); });
}

void HeadlessHost::showAlert(const AlertRequest& request) {
    std::cerr << "alert: " << request.message;
    if (!request.informative.empty()) std::cerr << " — " << request.informative;
    std::cerr << std::endl;
}

void HeadlessHost::openUrl(const std::string& url) { std::cerr << "open-url: " << url << std::endl; }
void HeadlessHost::openPath(const fs::path& path) { std::cerr << "open-path: " << path.string() << std::endl; }
void HeadlessHost::beep() { std::cerr << "beep" << std::endl; }
void HeadlessHost::setClipboardText(const std::string& text) { std::cerr << "clipboard: " << text << std::endl; }

int runHeadlessHost(const HostOptions& options, const DelegateFactory& makeDelegate) {
    HeadlessHost host(options.saveTo, options.chooseFolder);
    std::unique_ptr<HostDelegate> delegate = makeDelegate(host);
    HostDelegate& launcher = *delegate;
    launcher.applicationDidFinishLaunching();

    std::atomic<bool> inputEnded{false};
    // The reader thread only posts; every line is handled on the loop's thread like a page message.
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty()) continue;
            host.post([&launcher, line] {
                // A line that is not JSON is a body that is not a dictionary: dropped like one.
                launcher.didReceiveScriptMessage(parseJson(line).value_or(Json()), true);
            });
        }
        host.post([&] { inputEnded = true; });
    });
    reader.detach();

    // The loop ends when input is over and nothing is pending. Background work posts its result while
    // it still counts as running, so a short heartbeat re-runs the check after it has really ended.
    host.every(std::chrono::milliseconds(50), [] {});
    host.loop().run([&] {
        return host.terminated() || (inputEnded && host.loop().idle() && !launcher.hasPendingWork());
    });
    launcher.applicationWillTerminate();
    std::fflush(stdout);
    // The reader may still be blocked on standard input after terminate(); leave without joining it.
    std::_Exit(0);
}

} // namespace kavrel
