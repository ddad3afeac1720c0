// Feeds arbitrary bytes to the page-message entry as the web view would deliver them: as a parsed JSON
// body when the bytes are JSON, otherwise as a non-dictionary body. Every message must be handled or
// dropped without a crash, a leak or undefined behaviour.
#include "app/launcher.h"
#include "support/fake_host.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

struct World {
    std::string home;
    kavrel::test::FakeHost host;
    std::unique_ptr<kavrel::Launcher> launcher;
    World() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavrel-fuzz-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
        // The online actions ask the services: here they find a closed port at once, never the network.
        kavrel::Settings settings;
        settings.serviceOrigin = "https://127.0.0.1:1";
        settings.packMirrorOrigin = "https://127.0.0.1:1";
        launcher = std::make_unique<kavrel::Launcher>(home, home + "/resources", host, settings);
        launcher->applicationDidFinishLaunching();
    }
};

World& world() {
    static World instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& w = world();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kavrel::Json body = kavrel::parseJson(text).value_or(kavrel::Json());
    bool mainFrame = size == 0 || (data[0] & 1) == 0;
    kavrel::MessageOrigin origin{mainFrame, size > 1 && (data[1] & 1), size > 2 && (data[2] & 1)};
    (void)kavrel::parsePageAction(body, origin);
    w.launcher->didReceiveScriptMessage(body, mainFrame);
    w.host.loop.drain();
    // Requests still on their way would come back into the next input's run, or after the end.
    w.host.loop.runUntil([&] { return !w.launcher->hasPendingWork(); }, std::chrono::seconds(20));
    w.host.events.clear();
    w.host.alerts.clear();
    w.host.clipboard.clear();
    w.host.openedUrls.clear();
    w.host.openedPaths.clear();
    return 0;
}
