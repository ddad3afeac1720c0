// Picks the host and runs it.
#include "app/launcher.h"
#include "platform/host_options.h"

#include "platform/system.h"

#include <iostream>
#include <string>

namespace {

kavrel::fs::path executableFolder(const char* argv0) {
    if (auto self = kavrel::executablePath()) return self->parent_path();
    std::error_code error;
    return kavrel::fs::absolute(argv0, error).parent_path();
}

void usage() {
    std::cerr << "usage: kavrel-launcher [--headless] [--resources DIR] [--save-to FILE] [--choose-folder DIR]\n"
                 "  --headless       page actions as JSON lines on standard input, events on standard output\n"
                 "  --resources DIR  the folder holding Web/ and Runtime/ (default: resources beside the program)\n"
                 "  --save-to FILE   stdio host: the file every save panel answers with\n"
                 "  --choose-folder DIR  stdio host: the folder every folder panel answers with\n";
}

} // namespace

int main(int argc, char** argv) {
    bool headless = false;
    kavrel::HostOptions options;
    const kavrel::fs::path home = kavrel::userHomeFolder().value_or("/");
    kavrel::fs::path resources = executableFolder(argv[0]) / "resources";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--resources" && i + 1 < argc) {
            resources = argv[++i];
        } else if (arg == "--save-to" && i + 1 < argc) {
            options.saveTo = argv[++i];
        } else if (arg == "--choose-folder" && i + 1 < argc) {
            options.chooseFolder = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (!headless && arg.starts_with("--g")) {
            continue; // GTK's own options (--gtk-debug, --g-fatal-warnings) are left to it
        } else {
            usage();
            return 2;
        }
    }
    kavrel::Settings settings;
    try {
        settings = kavrel::Settings::load();
    } catch (const std::exception& error) {
        std::cerr << "kavrel-launcher: " << error.what() << "\n";
        return 2;
    }
    // Every curl the launcher starts trusts the same extra authority as its own HTTP client (development
    // builds pointed at a local world); set once, before any thread exists.
    if (!settings.caBundle.empty()) kavrel::setEnvironmentVariable("CURL_CA_BUNDLE", settings.caBundle);
    // The page's address and the read rule are file URLs, which need absolute paths.
    std::error_code error;
    if (auto absolute = kavrel::fs::absolute(resources, error); !error) resources = absolute;
    const kavrel::DelegateFactory makeLauncher = [&](kavrel::Host& host) -> std::unique_ptr<kavrel::HostDelegate> {
        return std::make_unique<kavrel::Launcher>(home, resources, host, settings);
    };
#ifdef KAVREL_HAVE_GTK
    if (!headless) return kavrel::runGtkHost(argc, argv, makeLauncher);
#else
    if (!headless) {
        std::cerr << "kavrel-launcher: this build has no window host; use --headless\n";
        return 2;
    }
#endif
    return kavrel::runHeadlessHost(options, makeLauncher);
}
