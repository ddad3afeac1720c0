// kavrel-release: builds the launcher's shipped pack manifests and patches, and the files the private
// pack storage serves, from the pack files of a release. See README.md beside this file.
#include "release/release_builder.h"
#include "release/update_release.h"

#include "core/errors.h"
#include "platform/selfupdate/appcast.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace kavrel;
using namespace kavrel::release;

namespace {

const char* const kUsage =
    "usage:\n"
    "  kavrel-release main --archive ZIP --old-jar JAR --new-jar JAR [--compatible-jar JAR]...\n"
    "                      [--base-jar NAME] --runtime DIR --storage DIR\n"
    "  kavrel-release patch --game dravik|pelkm --storage-jar JAR --new-jar JAR [--source JAR]...\n"
    "                       --runtime DIR\n"
    "  kavrel-release manifest --game dravik|pelkm --clientbase JAR --custom-npcs JAR\n"
    "                          --runtime DIR --storage DIR\n"
    "  kavrel-release synthetic --runtime DIR --storage DIR\n"
    "  kavrel-release update-key --private-key FILE\n"
    "  kavrel-release update-item --archive TARBALL --private-key FILE --url URL [--appcast FILE]\n";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Options of one subcommand: each named option once, the repeatable ones as often as given.
class Options {
  public:
    Options(int argc, char** argv, std::initializer_list<const char*> single,
            std::initializer_list<const char*> repeated) {
        for (int k = 2; k < argc; ++k) {
            std::string name = argv[k];
            bool isSingle = std::find(single.begin(), single.end(), name) != single.end();
            bool isRepeated = std::find(repeated.begin(), repeated.end(), name) != repeated.end();
            if (!isSingle && !isRepeated) throw UsageError("unknown option " + name);
            if (k + 1 >= argc) throw UsageError(name + " needs a value");
            if (isSingle && single_.count(name)) throw UsageError(name + " given twice");
            if (isSingle)
                single_[name] = argv[++k];
            else
                repeated_[name].push_back(argv[++k]);
        }
    }

    std::string required(const std::string& name) const {
        auto found = single_.find(name);
        if (found == single_.end()) throw UsageError(name + " is required");
        return found->second;
    }
    std::string optional(const std::string& name) const {
        auto found = single_.find(name);
        return found == single_.end() ? std::string() : found->second;
    }
    std::vector<fs::path> paths(const std::string& name) const {
        auto found = repeated_.find(name);
        if (found == repeated_.end()) return {};
        return {found->second.begin(), found->second.end()};
    }

  private:
    std::map<std::string, std::string> single_;
    std::map<std::string, std::vector<std::string>> repeated_;
};

void printFile(const fs::path& file) {
    std::cout << "wrote " << file.string() << "\n";
}

int mainRelease(const Options& options) {
    MainRelease release{options.required("--archive"), options.required("--old-jar"),
                        options.required("--new-jar"), options.paths("--compatible-jar"),
                        options.optional("--base-jar")};
    fs::path runtime = options.required("--runtime"), storage = options.required("--storage");
    OrderedJson manifest = buildMainRelease(release, runtime, storage);
    printFile(runtime / "pack.json");
    printFile(storage / manifest["archive"]["name"].get<std::string>());
    printFile(storage / manifest["patch"]["name"].get<std::string>());
    std::cout << "prefixBytes " << manifest["prefixBytes"] << ", tail " << manifest["patch"]["bytes"]
              << " bytes\n";
    return 0;
}

int patch(const Options& options) {
    ForgePatch input{options.required("--game"), options.required("--storage-jar"),
                     options.required("--new-jar"), options.paths("--source")};
    fs::path runtime = options.required("--runtime");
    DravikPatch patch = buildPatch(input, runtime);
    for (auto file : {DravikPatch::descriptorFile, DravikPatch::headFile, DravikPatch::tailFile})
        printFile(file(runtime, input.game));
    std::cout << "head " << fs::file_size(DravikPatch::headFile(runtime, input.game)) << " bytes, run "
              << patch.count << " bytes from offset " << patch.offset << ", tail "
              << fs::file_size(DravikPatch::tailFile(runtime, input.game)) << " bytes, "
              << patch.sources.size() << " known bases\n";
    return 0;
}

int manifest(const Options& options) {
    ForgeManifest input{options.required("--game"), options.required("--clientbase"),
                        options.required("--custom-npcs")};
    fs::path runtime = options.required("--runtime"), storage = options.required("--storage");
    OrderedJson manifest = buildManifest(input, runtime, storage);
    printFile(runtime / (input.game + ".json"));
    for (const auto& [name, file] : manifest.items())
        printFile(storage / file["name"].get<std::string>());
    return 0;
}

int synthetic(const Options& options) {
    fs::path runtime = options.required("--runtime"), storage = options.required("--storage");
    buildSyntheticRelease(runtime, storage);
    std::cout << "wrote the synthetic release: Runtime files in " << runtime.string() << ", storage files in "
              << storage.string() << "\n";
    return 0;
}

int updateKey(const Options& options) {
    std::cout << "SUPublicEDKey " << writeUpdateKey(options.required("--private-key")) << "\n";
    return 0;
}

int updateItem(const Options& options) {
    UpdateItem item =
        updateItemFor(options.required("--archive"), options.required("--private-key"), options.required("--url"));
    std::string appcast = options.optional("--appcast");
    if (appcast.empty()) {
        std::cout << appcastItemXml(item);
        return 0;
    }
    writeAppcast(appcast, item);
    printFile(appcast);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "main")
            return mainRelease(Options(
                argc, argv, {"--archive", "--old-jar", "--new-jar", "--base-jar", "--runtime", "--storage"},
                {"--compatible-jar"}));
        if (command == "patch")
            return patch(
                Options(argc, argv, {"--game", "--storage-jar", "--new-jar", "--runtime"}, {"--source"}));
        if (command == "manifest")
            return manifest(Options(
                argc, argv, {"--game", "--clientbase", "--custom-npcs", "--runtime", "--storage"}, {}));
        if (command == "synthetic") return synthetic(Options(argc, argv, {"--runtime", "--storage"}, {}));
        if (command == "update-key") return updateKey(Options(argc, argv, {"--private-key"}, {}));
        if (command == "update-item")
            return updateItem(Options(argc, argv, {"--archive", "--private-key", "--url", "--appcast"}, {}));
        if (command == "--help" || command == "-h") {
            std::cout << kUsage;
            return 0;
        }
        throw UsageError(command.empty() ? "no subcommand" : "unknown subcommand " + command);
    } catch (const UsageError& error) {
        std::cerr << "kavrel-release: " << error.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "kavrel-release: " << error.what() << "\n";
        return 1;
    }
}
