// Picks the host and runs it.
#include "platform/host_options.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

kavrel::fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid())) return entry->pw_dir;
    return "/";
}

kavrel::fs::path executableFolder(const char* argv0) {
    std::error_code error;
    auto self = kavrel::fs::read_symlink("/proc/self/exe", error);
    if (error) self = kavrel::fs::absolute(argv0, error);
    return self.parent_path();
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
    options.home = homeFolder();
    options.resources = executableFolder(argv[0]) / "resources";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--resources" && i + 1 < argc) {
            options.resources = argv[++i];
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
    try {
        options.settings = kavrel::Settings::load();
    } catch (const std::exception& error) {
        std::cerr << "kavrel-launcher: " << error.what() << "\n";
        return 2;
    }
    // Every curl the launcher starts trusts the same extra authority as its own HTTP client (development
    // builds pointed at a local world); set once, before any thread exists.
    if (!options.settings.caBundle.empty()) ::setenv("CURL_CA_BUNDLE", options.settings.caBundle.c_str(), 1);
#ifdef KAVREL_HAVE_GTK
    if (!headless) return kavrel::runGtkHost(argc, argv, options);
#else
    if (!headless) {
        std::cerr << "kavrel-launcher: this build has no window host; use --headless\n";
        return 2;
    }
#endif
    return kavrel::runHeadlessHost(options);
}
