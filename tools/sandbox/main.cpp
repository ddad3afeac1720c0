// kavrel-sandbox: the whole online world of the launcher on loopback. See README.md.
#include "accounts.h"
#include "platform/files.h"
#include "certificates.h"
#include "content.h"
#include "launcher_files.h"
#include "lease.h"
#include "ping_server.h"
#include "server.h"
#include "release/update_release.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <unistd.h>

using namespace kavrel;
using namespace kavrel::sandbox;

namespace {

void usage() {
    std::cerr << "usage: kavrel-sandbox [--state DIR] [--port N] [--ping-port N] [--launcher-resources DIR]\n"
                 "                      [--fault JSON]... [--prepare] [--issue-session PLAYER]\n"
                 "  --state DIR               the state folder (default: build/sandbox)\n"
                 "  --port N                  HTTPS port on 127.0.0.1 for every host (default 8443; 0: any "
                 "free port)\n"
                 "  --ping-port N             Minecraft status port on 127.0.0.1 (default 25565; 0: any free "
                 "port)\n"
                 "  --launcher-resources DIR  the built launcher's resources (default: beside the build's "
                 "launcher)\n"
                 "  --fault JSON              a fault from the start, as for POST "
                 "https://admin.localhost:PORT/faults\n"
                 "  --prepare                 make the content and the launcher's files, then exit\n"
                 "  --issue-session PLAYER    start a session for PLAYER, print its token and exit\n";
}

fs::path executableFolder() {
    std::error_code error;
    auto self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

fs::path findJava() {
    if (const char* home = std::getenv("JAVA_HOME");
        home && *home && ::access((fs::path(home) / "bin/java").c_str(), X_OK) == 0)
        return fs::canonical(fs::path(home) / "bin/java");
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        fs::path candidate = fs::path(folders.substr(start, end - start)) / "java";
        if (::access(candidate.c_str(), X_OK) == 0) return fs::canonical(candidate);
        start = end + 1;
    }
    throw std::runtime_error("no java on PATH (the sandbox's Java archive runs this machine's Java)");
}

int parsePort(const std::string& text) {
    size_t used = 0;
    int port = std::stoi(text, &used);
    if (used != text.size() || port < 0 || port > 65535) throw std::invalid_argument("not a port: " + text);
    return port;
}

} // namespace

int main(int argc, char** argv) {
    fs::path state = "build/sandbox";
    int port = 8443;
    int pingPort = 25565;
    fs::path launcherResources = executableFolder() / ".." / ".." / "resources";
    std::vector<Json> faults;
    std::optional<std::string> sessionFor;
    bool prepareOnly = false;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            bool hasValue = i + 1 < argc;
            if (arg == "--state" && hasValue)
                state = argv[++i];
            else if (arg == "--port" && hasValue)
                port = parsePort(argv[++i]);
            else if (arg == "--ping-port" && hasValue)
                pingPort = parsePort(argv[++i]);
            else if (arg == "--launcher-resources" && hasValue)
                launcherResources = argv[++i];
            else if (arg == "--fault" && hasValue) {
                auto fault = parseJson(argv[++i]);
                if (!fault) throw std::invalid_argument("--fault takes a JSON object");
                Fault::parse(*fault);
                faults.push_back(*fault);
            } else if (arg == "--issue-session" && hasValue)
                sessionFor = argv[++i];
            else if (arg == "--prepare")
                prepareOnly = true;
            else if (arg == "--help" || arg == "-h") {
                usage();
                return 0;
            } else {
                usage();
                return 2;
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "kavrel-sandbox: " << error.what() << "\n";
        return 2;
    }

    try {
        createFolders(state);
        fs::permissions(state, fs::perms(0700));
        state = fs::canonical(state);
        AccountStore accounts(state / "accounts.json");
        if (sessionFor) {
            if (!isNickname(*sessionFor)) {
                std::cerr
                    << "kavrel-sandbox: a player name is 3 to 16 Latin letters, digits or underscores\n";
                return 2;
            }
            std::cout << accounts.issueSession(*sessionFor) << std::endl;
            return 0;
        }

        // Signals are taken by one thread of our own, so stopping is an ordinary call, not a handler.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);

        launcherResources = fs::canonical(launcherResources);
        fs::path java = executableFolder() / "sandbox-java";
        Json catalogue = ensureContent({state / "content", launcherResources, java / "classes", findJava()});
        CertificateFiles certificates = ensureCertificates(state, sandboxHosts());
        LeaseSigner leases(state / "lease-key.pem");
        // The launcher's update feed is signed with a key made here, once per sandbox state; its
        // public half goes into the information file of the launcher run against the sandbox.
        if (!fs::exists(state / "update-signing.key"))
            atomicWrite(state / "update-public-key.txt", release::writeUpdateKey(state / "update-signing.key") + "\n");
        createFolders(state / "updates");

        std::unique_ptr<PingServer> ping;
        SandboxServer* running = nullptr;
        if (!prepareOnly)
            ping = std::make_unique<PingServer>(pingPort, [&running] {
                if (running) running->counters().count("ping", "/status");
            });
        SandboxServer server({state, port, catalogue, certificates}, accounts, leases, ping.get());
        server.bind();
        running = &server;
        for (const auto& fault : faults)
            server.faults().add(Fault::parse(fault));

        LauncherFiles files =
            writeLauncherFiles(state, server.port(), catalogue, launcherResources, certificates.authority,
                               ping ? ping->port() : 0);
        for (const auto& name : files.unset)
            std::cerr << "kavrel-sandbox: note: the launcher setting " << name
                      << " is not pointed at the sandbox\n";
        Json ports{{"https", server.port()}, {"ping", ping ? ping->port() : 0}, {"pid", ::getpid()}};
        atomicWrite(state / "ports.json", ports.dump() + "\n");
        if (prepareOnly) {
            std::cout << "kavrel-sandbox: prepared " << state.string() << std::endl;
            return 0;
        }

        std::thread stopper([&server, signals] {
            int signal = 0;
            sigwait(&signals, &signal);
            server.stop();
        });
        stopper.detach();
        std::cout << "kavrel-sandbox: ready on https://<host>.localhost:" << server.port()
                  << " and ping 127.0.0.1:" << ping->port() << "\n  state:     " << state.string()
                  << "\n  launcher:  KAVREL_SETTINGS=" << files.settings.string()
                  << " kavrel-launcher --resources " << files.resources.string() << "\n  admin:     https://"
                  << hosts::admin << ":" << server.port() << "/counters" << std::endl;
        server.run();
        removeQuietly(state / "ports.json");
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "kavrel-sandbox: " << error.what() << "\n";
        return 1;
    }
}
