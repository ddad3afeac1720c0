#include "content.h"
#include "platform/files.h"

#include "archives.h"
#include "personal_content.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "release/release_builder.h"
#include "runtime/metadata.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace kavrel::sandbox {

namespace {

// Bump when the generator changes what it makes from the same inputs.
constexpr const char* kGeneratorVersion = "kavrel-sandbox content 4";

const std::string kInstallerPath =
    "net/minecraftforge/forge/1.20.1-47.4.28/forge-1.20.1-47.4.28-installer.jar";
const std::string kBootstrapPath = "cpw/mods/bootstraplauncher/1.1.2/bootstraplauncher-1.1.2.jar";
const std::string kJavaTop = "jdk-17.0.21.1+2-jre";
const std::string kTemurinPath = "/adoptium/temurin17-binaries/releases/download/jdk-17.0.21.1+2/"
                                 "OpenJDK17U-jre_x64_mac_hotspot_17.0.21.1_2.tar.gz";

struct UrlParts {
    std::string host;
    std::string path;
};

UrlParts splitUrl(const std::string& url) {
    const std::string scheme = "https://";
    if (!url.starts_with(scheme)) throw std::runtime_error("not an https URL: " + url);
    auto slash = url.find('/', scheme.size());
    std::string authority = url.substr(scheme.size(), slash - scheme.size());
    if (auto colon = authority.find(':'); colon != std::string::npos) authority.resize(colon);
    return {authority, slash == std::string::npos ? "/" : url.substr(slash)};
}

// Deterministic filler: SHA-256 in counter mode over a seed, so big synthetic files cost no randomness
// and are the same at every generation.
std::string filler(const std::string& seed, size_t length) {
    std::string out;
    out.reserve(length + 32);
    for (std::uint64_t block = 0; out.size() < length; ++block) {
        Hasher hasher(HashKind::sha256);
        hasher.update(seed);
        hasher.update(&block, sizeof block);
        out += hasher.finishRaw();
    }
    out.resize(length);
    return out;
}

std::vector<ArchiveEntry> classesUnder(const fs::path& root, const std::string& package) {
    std::vector<ArchiveEntry> entries;
    fs::path folder = root / package;
    if (!fs::is_directory(folder)) throw std::runtime_error("compiled stand-ins missing: " + folder.string());
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file() && item.path().extension() == ".class") files.push_back(item.path());
    std::sort(files.begin(), files.end());
    std::set<std::string> folders;
    for (const auto& file : files) {
        std::string name = fs::relative(file, root).generic_string();
        for (auto cut = name.find('/'); cut != std::string::npos; cut = name.find('/', cut + 1)) {
            std::string parent = name.substr(0, cut + 1);
            if (folders.insert(parent).second) entries.push_back({parent, {}, 0755});
        }
        entries.push_back({name, readFileOrThrow(file)});
    }
    return entries;
}

class Generator {
  public:
    explicit Generator(const ContentInputs& inputs)
        : inputs_(inputs), files_(inputs.contentFolder / "files") {}

    Json run();

  private:
    // Records a served file and returns its URL without a port.
    Json add(const std::string& host, const std::string& path, const std::string& bytes,
             const std::string& type = "application/octet-stream", bool isPrivate = false,
             bool mirror = false);
    std::string libraryBytes(const std::string& path, const std::string& name);
    void rewriteDocument(Components& document);
    std::string installerJar();
    std::string javaScript() const;
    std::string javaArchive();
    void makeAssets(Components& minecraft);
    void makeBelqar();
    void makeForgePack(const std::string& key, const std::string& display);
    void makeCosmetics();
    void servePackStorage();
    fs::path runtimeFolder() const { return inputs_.contentFolder / "runtime"; }
    fs::path storageFolder() const { return inputs_.contentFolder / "release-storage"; }
    void writeRuntime(const std::string& name, const std::string& bytes);

    const ContentInputs& inputs_;
    fs::path files_;
    Json catalogue_ = Json{{"files", Json::array()},
                           {"runtime", Json::array()},
                           {"settings", Json::object()},
                           {"packs", Json::object()},
                           {"documents", Json::object()}};
    std::map<std::string, std::string> libraryCache_;
    std::vector<std::string> mavenPaths_;
    std::string clientJar_;
};

Json Generator::add(const std::string& host, const std::string& path, const std::string& bytes,
                    const std::string& type, bool isPrivate, bool mirror) {
    std::string sha1 = sha1Hex(bytes);
    std::string sha256 = sha256Hex(bytes);
    std::string relative = host + path;
    fs::path file = files_ / relative;
    createFolders(file.parent_path());
    atomicWrite(file, bytes);
    Json entry{{"host", host},     {"path", path},         {"file", relative}, {"sha1", sha1},
               {"sha256", sha256}, {"size", bytes.size()}, {"type", type},     {"private", isPrivate}};
    if (mirror) entry["mirror"] = path.ends_with(".tar.gz") ? sha256 : sha1;
    catalogue_["files"].push_back(entry);
    return Json{
        {"url", "https://" + host + path}, {"sha1", sha1}, {"size", bytes.size()}, {"sha256", sha256}};
}

void Generator::writeRuntime(const std::string& name, const std::string& bytes) {
    fs::path folder = inputs_.contentFolder / "runtime";
    createFolders(folder);
    atomicWrite(folder / name, bytes);
    catalogue_["runtime"].push_back(name);
}

std::string Generator::libraryBytes(const std::string& path, const std::string& name) {
    if (auto found = libraryCache_.find(path); found != libraryCache_.end()) return found->second;
    std::string bytes;
    if (path == kBootstrapPath) {
        bytes = jarArchive(classesUnder(inputs_.javaClasses, "cpw/mods/bootstraplauncher"));
    } else if (path.ends_with(".jar")) {
        bytes = jarArchive({{"META-INF/kavrel-sandbox.txt", "sandbox stand-in of " + name + "\n"},
                            {"data.bin", filler(path, 512 + sha1Hex(path)[0] % 16 * 64)}});
    } else if (path.ends_with(".zip")) {
        bytes = zipArchive({{"config/kavrel-sandbox.txt", "sandbox stand-in of " + name + "\n"}});
    } else {
        bytes = "# sandbox stand-in of " + name + "\n" + filler(path, 64);
    }
    libraryCache_[path] = bytes;
    return bytes;
}

std::string Generator::installerJar() {
    std::string install;
    for (const auto& path : mavenPaths_)
        if (path != kInstallerPath) install += path + "\n";
    const std::string client = "${library_directory}/net/minecraftforge/forge/1.20.1-47.4.28/"
                               "forge-1.20.1-47.4.28-client.jar";
    OrderedJson version{
        {"id", "1.20.1-forge-47.4.28"},
        {"inheritsFrom", "1.20.1"},
        {"type", "release"},
        {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
        {"arguments",
         {{"game",
           {"--launchTarget", "forgeclient", "--fml.forgeVersion", "47.4.28", "--fml.mcVersion", "1.20.1"}},
          {"jvm",
           {"-Dkavrel.sandbox.forgeClient=" + client, "-Dkavrel.sandbox.versionName=${version_name}",
            "-Dkavrel.sandbox.separator=${classpath_separator}",
            "-Dkavrel.sandbox.libraries=${library_directory}${classpath_separator}${library_directory}"}}}}};
    auto entries = classesUnder(inputs_.javaClasses, "games/kavrel/sandbox/installer");
    entries.push_back({"version.json", version.dump(2) + "\n"});
    entries.push_back({"sandbox-install.txt", install});
    return jarArchive(entries, "games.kavrel.sandbox.installer.Installer");
}

void Generator::rewriteDocument(Components& document) {
    auto rewrite = [&](Library& library) {
        if (!library.downloads.artifact) return;
        Artifact& artifact = *library.downloads.artifact;
        UrlParts parts = splitUrl(artifact.url);
        std::string path = library.path();
        std::string host = sandboxHost(parts.host);
        std::string bytes = path == kInstallerPath ? installerJar() : libraryBytes(path, library.name);
        // The runtime mirror holds what the three library stores hold, except the com.mojang group.
        bool mirror = !parts.path.starts_with("/com/mojang/") &&
                      (parts.host == "libraries.minecraft.net" || parts.host == "maven.minecraftforge.net" ||
                       parts.host == "build.lwjgl.org");
        Json served = add(host, parts.path, bytes, "application/java-archive", false, mirror);
        artifact.url = served["url"].get<std::string>();
        artifact.sha1 = served["sha1"].get<std::string>();
        artifact.size = served["size"].get<std::int64_t>();
    };
    for (auto& library : document.libraries)
        rewrite(library);
    if (document.mavenFiles)
        for (auto& library : *document.mavenFiles)
            rewrite(library);
}

std::string Generator::javaScript() const {
    std::string script = readFileOrThrow(inputs_.javaClasses.parent_path() / "java-launcher.sh");
    const std::string marker = "@REAL_JAVA@";
    if (auto at = script.find(marker); at != std::string::npos)
        script.replace(at, marker.size(), inputs_.realJava);
    return script;
}

std::string Generator::javaArchive() {
    std::string script = javaScript();
    std::string home = kJavaTop + "/Contents/Home/";
    return tarGzArchive({
        {kJavaTop + "/", {}, 0755},
        {kJavaTop + "/Contents/", {}, 0755},
        {kJavaTop + "/Contents/Info.plist",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleName</key>"
         "<string>Kavrel sandbox JRE 17</string></dict></plist>\n"},
        {home, {}, 0755},
        {home + "release", "JAVA_VERSION=\"17.0.21.1\"\nIMPLEMENTOR=\"Kavrel sandbox\"\n"},
        {home + "bin/", {}, 0755},
        {home + "bin/java", script, 0755},
    });
}

void Generator::makeAssets(Components& minecraft) {
    // A few dozen objects; two names share one object, as in the real index.
    Json objects = Json::object();
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
        names.push_back("minecraft/sounds/ambient/sandbox" + std::to_string(i) + ".ogg");
    for (int i = 0; i < 12; ++i)
        names.push_back("minecraft/textures/sandbox/texture" + std::to_string(i) + ".png");
    for (const char* lang : {"ru_ru", "en_us", "uk_ua", "kk_kz", "be_by", "de_de"})
        names.push_back(std::string("minecraft/lang/") + lang + ".json");
    names.push_back("icons/icon_16x16.png");
    names.push_back("icons/icon_32x32.png");
    names.push_back("minecraft/textures/sandbox/texture0-copy.png");
    for (const auto& name : names) {
        std::string seed = name.ends_with("-copy.png") ? "minecraft/textures/sandbox/texture0.png" : name;
        std::string bytes = "sandbox asset " + seed + "\n" + filler(seed, 200 + seed.size() * 7);
        std::string hash = sha1Hex(bytes);
        objects[name] = Json{{"hash", hash}, {"size", bytes.size()}};
        // Appended: GCC 12 at -O3 reports a false -Wrestrict for "/" + a temporary (its bug 105651).
        add(sandboxHost("resources.download.minecraft.net"), std::string("/").append(hash, 0, 2).append("/").append(hash),
            bytes);
    }
    std::string index = Json{{"objects", objects}}.dump() + "\n";
    std::string sha1 = sha1Hex(index);
    Json served = add(sandboxHost("piston-meta.mojang.com"), "/v1/packages/" + sha1 + "/5.json", index,
                      "application/json");
    minecraft.assetIndex = Components::Index{"5", served["url"].get<std::string>(), sha1,
                                             static_cast<std::int64_t>(index.size())};
}

Json mmcPack(bool forge) {
    Json components = Json::array(
        {{{"uid", "net.minecraft"}, {"version", "1.20.1"}}, {{"uid", "org.lwjgl3"}, {"version", "3.3.1"}}});
    if (forge) components.push_back({{"uid", "net.minecraftforge"}, {"version", "47.4.28"}});
    return Json{{"components", components}, {"formatVersion", 1}};
}

void Generator::makeBelqar() {
    // The main mod: the same leading entries in every version, so the current jar is a prefix of an
    // installed one followed by the tail patch the release builder cuts.
    std::vector<ArchiveEntry> common = {
        {"META-INF/", {}, 0755},
        {"META-INF/mods.toml", "modLoader=\"javafml\"\n[[mods]]\nmodId=\"orvanta\"\n"},
        {"assets/orvanta/data.bin", filler("orvanta common", 256 * 1024)}};
    auto version = [&](const std::string& label, size_t extra) {
        auto entries = common;
        entries.push_back({"games/kavrel/orvanta/version.txt", label + "\n"});
        entries.push_back({"assets/orvanta/" + label + ".bin", filler("orvanta " + label, extra)});
        return zipArchive(entries);
    };
    const std::string jarName = "orvanta-1.20.1.jar";
    std::string base = version("base", 20000);
    std::vector<ArchiveEntry> archive = {
        {"Belqar/", {}, 0755},
        {"Belqar/mmc-pack.json", mmcPack(true).dump(2) + "\n"},
        {"Belqar/instance.cfg", "InstanceType=OneSix\nname=Belqar\n"},
        {"Belqar/.minecraft/", {}, 0755},
        {"Belqar/.minecraft/mods/", {}, 0755},
        {"Belqar/.minecraft/mods/" + jarName, base},
        {"Belqar/.minecraft/mods/sandbox-companion.jar",
         jarArchive({{"META-INF/mods.toml", "modLoader=\"javafml\"\n[[mods]]\nmodId=\"companion\"\n"}})},
        {"Belqar/.minecraft/config/", {}, 0755},
        {"Belqar/.minecraft/config/orvanta-client.toml", "[client]\nsandbox=true\n"},
        {"Belqar/.minecraft/resourcepacks/", {}, 0755},
        {"Belqar/.minecraft/resourcepacks/Orvanta.zip",
         zipArchive({{"pack.mcmeta", "{\"pack\":{\"pack_format\":15,\"description\":\"Orvanta\"}}\n"}})},
        {"Belqar/.minecraft/defaultconfigs/", {}, 0755},
        {"Belqar/.minecraft/defaultconfigs/orvanta-server.toml", "[server]\n"},
        // What the Mac's archiver adds; the launcher's inspection lets it pass.
        {"__MACOSX/", {}, 0755},
        {"__MACOSX/Belqar/", {}, 0755},
        {"__MACOSX/Belqar/._mmc-pack.json", filler("resource fork", 82)},
    };
    fs::path in = inputs_.contentFolder / "release-inputs" / "belqar";
    createFolders(in / "base");
    createFolders(in / "hotfix");
    createFolders(in / "release");
    atomicWrite(in / "base" / jarName, base);
    atomicWrite(in / "hotfix" / jarName, version("hotfix", 21000));
    atomicWrite(in / "release" / jarName, version("release", 30000));
    atomicWrite(in / "Belqar.zip", zipArchive(archive));
    OrderedJson manifest = release::buildMainRelease({in / "Belqar.zip",
                                                      in / "base" / jarName,
                                                      in / "release" / jarName,
                                                      {in / "hotfix" / jarName},
                                                      jarName},
                                                     runtimeFolder(), storageFolder());
    // The hotfix jar is what a player who installed an earlier build has; tests put it in place.
    add(hosts::service, "/sandbox/belqar/" + jarName + ".hotfix", readFileOrThrow(in / "hotfix" / jarName));
    catalogue_["packs"]["belqar"] =
        Json{{"archive", manifest["archive"]["name"]},
             {"patch", manifest["patch"]["name"]},
             {"baseSHA256", manifest["baseSHA256"]},
             {"hotfixSHA256", sha256Hex(readFileOrThrow(in / "hotfix" / jarName))},
             {"releaseSHA256", manifest["releaseSHA256"]},
             {"prefixBytes", manifest["prefixBytes"]}};
}

void Generator::makeForgePack(const std::string& key, const std::string& display) {
    // clientbase.jar: a small changing head entry, one big entry every version shares, a changing tail.
    const ArchiveEntry middle{"assets/" + key + "/shared.bin", filler(key + " shared", 640 * 1024)};
    auto version = [&](const std::string& label) {
        return zipArchive({
            {"META-INF/mods.toml",
             "modLoader=\"javafml\"\n[[mods]]\nmodId=\"" + key + "\"\n# " + label + "\n"},
            middle,
            {"games/kavrel/" + key + "/version.txt", display + " " + label + "\n"},
        });
    };
    fs::path in = inputs_.contentFolder / "release-inputs" / key;
    for (const char* folder : {"storage", "older", "release"})
        createFolders(in / folder);
    atomicWrite(in / "storage/clientbase.jar", version("storage"));
    atomicWrite(in / "older/clientbase.jar", version("older-release"));
    atomicWrite(in / "release/clientbase.jar", version("current-release"));
    atomicWrite(in / "CustomNPCs.jar",
                jarArchive({{"META-INF/mods.toml", "modLoader=\"javafml\"\n[[mods]]\nmodId=\"customnpcs\"\n"},
                            {"assets/customnpcs/data.bin", filler(key + " npcs", 96 * 1024)}}));
    release::buildPatch(
        {key, in / "storage/clientbase.jar", in / "release/clientbase.jar", {in / "older/clientbase.jar"}},
        runtimeFolder());
    OrderedJson manifest = release::buildManifest({key, in / "storage/clientbase.jar", in / "CustomNPCs.jar"},
                                                  runtimeFolder(), storageFolder());
    add(hosts::service, "/sandbox/" + key + "/clientbase.jar.older",
        readFileOrThrow(in / "older/clientbase.jar"));
    catalogue_["packs"][key] =
        Json{{"clientbase", manifest["clientbase.jar"]["name"]},
             {"customNPCs", manifest["CustomNPCs.jar"]["name"]},
             {"storageSHA256", manifest["clientbase.jar"]["sha256"]},
             {"olderSHA256", sha256Hex(readFileOrThrow(in / "older/clientbase.jar"))},
             {"currentSHA256", sha256Hex(readFileOrThrow(in / "release/clientbase.jar"))}};
}

// Every file the release builder put into the storage folder is served by the pack storage and its
// mirror, to signed-in players only.
void Generator::servePackStorage() {
    std::vector<fs::path> stored;
    for (const auto& item : fs::directory_iterator(storageFolder()))
        if (item.is_regular_file()) stored.push_back(item.path());
    std::sort(stored.begin(), stored.end());
    for (const auto& file : stored) {
        std::string bytes = readFileOrThrow(file);
        std::string name = file.filename().string();
        std::string type = name.ends_with(".zip") ? "application/zip" : "application/octet-stream";
        for (const auto& host : {hosts::service, hosts::packMirror})
            add(host, "/kavrelgames/packs-private/" + name, bytes, type, true);
    }
}

void Generator::makeCosmetics() {
    Json manifest = Json::object();
    const std::vector<std::tuple<std::string, std::string, std::string>> art = {
        {"banner-aurora", "#0e3b43", "#5fd3bc"},
        {"frame-ember", "#3b1010", "#f08a4b"},
        {"badge-founder", "#1b1b3a", "#c9b458"}};
    for (const auto& [asset, back, front] : art) {
        std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 320 120\">"
                          "<rect width=\"320\" height=\"120\" fill=\"" +
                          back +
                          "\"/>"
                          "<circle cx=\"60\" cy=\"60\" r=\"40\" fill=\"" +
                          front +
                          "\"/>"
                          "<text x=\"120\" y=\"68\" fill=\"" +
                          front + "\" font-family=\"sans-serif\" font-size=\"20\">" + asset +
                          "</text></svg>\n";
        std::string file = asset + ".svg";
        add(hosts::service, "/kavrelgames/cosmetics/full/" + file, svg, "image/svg+xml");
        manifest[asset] = Json{{"file", file},
                               {"bytes", svg.size()},
                               {"sha256", sha256Hex(svg)},
                               {"mediaType", "image/svg+xml"}};
    }
    writeRuntime("cosmetics.json", manifest.dump(2) + "\n");
}

Json Generator::run() {
    fs::path runtime = inputs_.launcherResources / "Runtime";
    Components minecraft = readComponent(inputs_.launcherResources, "minecraft");
    Components lwjgl = readComponent(inputs_.launcherResources, "lwjgl");
    Components forge = readComponent(inputs_.launcherResources, "forge");
    if (!forge.mavenFiles) throw std::runtime_error("the shipped forge.json lists no mavenFiles");
    for (const auto& library : *forge.mavenFiles)
        if (library.downloads.artifact) mavenPaths_.push_back(library.path());
    if (std::find(mavenPaths_.begin(), mavenPaths_.end(), kInstallerPath) == mavenPaths_.end())
        throw std::runtime_error("the shipped forge.json does not list the Forge installer");

    removeQuietly(files_);
    for (const char* folder : {"runtime", "release-inputs", "release-storage"})
        removeQuietly(inputs_.contentFolder / folder);
    createFolders(runtimeFolder());
    createFolders(storageFolder());
    rewriteDocument(minecraft);
    rewriteDocument(lwjgl);
    rewriteDocument(forge);

    // The game's client jar, under the path the public data store uses: its own SHA-1.
    clientJar_ = jarArchive(classesUnder(inputs_.javaClasses, "net/minecraft/client/main"),
                            "net.minecraft.client.main.Main");
    std::string clientSha1 = sha1Hex(clientJar_);
    Json client = add(sandboxHost("piston-data.mojang.com"), "/v1/objects/" + clientSha1 + "/client.jar",
                      clientJar_, "application/java-archive");
    minecraft.mainJar = Library{"com.mojang:minecraft:1.20.1:client",
                                {Artifact{client["url"].get<std::string>(), clientSha1,
                                          static_cast<std::int64_t>(clientJar_.size())}},
                                std::nullopt};
    makeAssets(minecraft);

    // The public version document: stored beside the client jar for the Forge installer, never read by
    // the launcher. Its SHA-1 is a setting.
    OrderedJson versionDocument{
        {"id", "1.20.1"},
        {"type", "release"},
        {"mainClass", "net.minecraft.client.main.Main"},
        {"assetIndex", {{"id", "5"}, {"sha1", minecraft.assetIndex->sha1}}},
        {"downloads", {{"client", {{"sha1", clientSha1}, {"size", clientJar_.size()}}}}}};
    std::string versionText = versionDocument.dump(2) + "\n";
    std::string versionSha1 = sha1Hex(versionText);
    add(sandboxHost("piston-meta.mojang.com"), "/v1/packages/" + versionSha1 + "/1.20.1.json", versionText,
        "application/json");
    catalogue_["settings"]["versionDocumentSha1"] = versionSha1;

    std::string java = javaArchive();
    Json javaServed = add(sandboxHost("github.com"), kTemurinPath, java, "application/gzip", false, true);
    catalogue_["settings"]["javaArchiveSha256"] = javaServed["sha256"];

    catalogue_["personal"] = makePersonalContent(
        {[this](const std::string& host, const std::string& path, const std::string& bytes,
                const std::string& type) {
             Json served = add(host, path, bytes, type);
             // Only personal starts fetch these; a pack's start must not.
             catalogue_["files"].back()["personal"] = true;
             return served;
         },
         [this](const std::string& package) { return classesUnder(inputs_.javaClasses, package); },
         javaScript(), client,
         Json{{"id", minecraft.assetIndex->id}, {"url", minecraft.assetIndex->url},
              {"sha1", minecraft.assetIndex->sha1}, {"size", minecraft.assetIndex->size}}});

    catalogue_["documents"]["minecraft"] = encodeComponents(minecraft);
    catalogue_["documents"]["lwjgl"] = encodeComponents(lwjgl);
    catalogue_["documents"]["forge"] = encodeComponents(forge);

    makeBelqar();
    makeForgePack("pelkm", "PELK M");
    makeForgePack("dravik", "Dravik");
    servePackStorage();
    writeRuntime("pelkm-forge.json", mmcPack(true).dump(2) + "\n");
    makeCosmetics();
    Json realms = Json::array({{{"name", "Orvanta · Москва"}, {"address", "127.0.0.1:25565"}},
                               {{"name", "Orvanta · Азия"}, {"address", "localhost:25565"}}});
    writeRuntime("realms.json", realms.dump(2) + "\n");
    // The release builder writes its Runtime files itself; the launcher gets everything in the folder.
    catalogue_["runtime"] = Json::array();
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(runtimeFolder()))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const auto& name : names)
        catalogue_["runtime"].push_back(name);
    removeQuietly(inputs_.contentFolder / "release-inputs");
    removeQuietly(storageFolder());
    return catalogue_;
}

std::string stampOf(const ContentInputs& inputs) {
    Hasher hasher(HashKind::sha256);
    hasher.update(std::string_view(kGeneratorVersion));
    for (const char* name : {"minecraft.json", "lwjgl.json", "forge.json"})
        hasher.update(readFileOrThrow(inputs.launcherResources / "Runtime" / name));
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(inputs.javaClasses))
        if (item.is_regular_file()) files.push_back(item.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        hasher.update(fs::relative(file, inputs.javaClasses).generic_string());
        hasher.update(readFileOrThrow(file));
    }
    hasher.update(readFileOrThrow(inputs.javaClasses.parent_path() / "java-launcher.sh"));
    hasher.update(inputs.realJava.string());
    return hasher.finishHex();
}

} // namespace

std::string sandboxHost(const std::string& realHost) {
    auto dot = realHost.rfind('.');
    return (dot == std::string::npos ? realHost : realHost.substr(0, dot)) + ".localhost";
}

const std::vector<std::string>& sandboxHosts() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list = {"localhost", hosts::service, hosts::packMirror, hosts::admin,
                                         hosts::telegram, hosts::updates};
        for (const char* real :
             {"libraries.minecraft.net", "maven.minecraftforge.net", "build.lwjgl.org",
              "piston-meta.mojang.com", "piston-data.mojang.com", "resources.download.minecraft.net",
              "github.com", "authserver.mojang.com", "api.mojang.com", "modrinth.com"})
            list.push_back(sandboxHost(real));
        for (const auto& real : personalPublicHosts())
            list.push_back(sandboxHost(real));
        return list;
    }();
    return names;
}

Json ensureContent(const ContentInputs& inputs) {
    createFolders(inputs.contentFolder);
    std::string stamp = stampOf(inputs);
    fs::path catalogueFile = inputs.contentFolder / "catalogue.json";
    if (auto text = readFile(catalogueFile)) {
        auto parsed = parseJson(*text);
        if (parsed && parsed->is_object() && parsed->value("stamp", "") == stamp) return *parsed;
    }
    Json catalogue = Generator(inputs).run();
    catalogue["stamp"] = stamp;
    atomicWrite(catalogueFile, catalogue.dump(1) + "\n");
    return catalogue;
}

} // namespace kavrel::sandbox
