#include "personal_content.h"

#include "content.h"
#include "core/crypto.h"
#include "platform/files.h"

namespace kavrel::sandbox {

namespace {

const std::string kFabricLoader = "0.16.5";

std::string javaArchive(const std::string& script, int major) {
    const std::string top = "jdk-" + std::to_string(major) + "-sandbox-jre/";
    const std::string home = top + "Contents/Home/";
    return tarGzArchive({
        {top, {}, 0755},
        {top + "Contents/", {}, 0755},
        {top + "Contents/Info.plist",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleName</key>"
         "<string>Kavrel sandbox JRE " + std::to_string(major) + "</string></dict></plist>\n"},
        {home, {}, 0755},
        {home + "release", "JAVA_VERSION=\"" + std::to_string(major) + "\"\nIMPLEMENTOR=\"Kavrel sandbox\"\n"},
        {home + "bin/", {}, 0755},
        {home + "bin/java", script, 0755},
    });
}

// A small library jar served under its Maven path on the public library store.
Json library(const PersonalInputs& in, const std::string& group, const std::string& artifact,
             const std::string& version, const std::string& classifier = "") {
    const std::string file = artifact + "-" + version + (classifier.empty() ? "" : "-" + classifier) + ".jar";
    std::string folder = group;
    for (auto& c : folder)
        if (c == '.') c = '/';
    const std::string path = folder + "/" + artifact + "/" + version + "/" + file;
    std::vector<ArchiveEntry> entries = {
        {"META-INF/kavrel-sandbox.txt", "sandbox stand-in of " + group + ":" + artifact + ":" + version + "\n"}};
    if (classifier.starts_with("natives-")) entries.push_back({"liblwjgl-sandbox.so", "native stand-in " + classifier + "\n"});
    Json served = in.add(sandboxHost("libraries.minecraft.net"), "/" + path, jarArchive(entries), "application/java-archive");
    return {{"path", path}, {"url", served["url"]}, {"sha1", served["sha1"]}, {"size", served["size"]}};
}

Json clientDownload(const PersonalInputs& in) {
    return {{"url", in.client["url"]}, {"sha1", in.client["sha1"]}, {"size", in.client["size"]}};
}

OrderedJson modernDocument(const PersonalInputs& in) {
    OrderedJson game = {"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir",
                        "${game_directory}", "--assetsDir", "${assets_root}", "--assetIndex",
                        "${assets_index_name}", "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}",
                        "--userType", "${user_type}", "--versionType", "${version_type}"};
    game.push_back({{"rules", {{{"action", "allow"}, {"features", {{"has_custom_resolution", true}}}}}},
                    {"value", {"--width", "${resolution_width}", "--height", "${resolution_height}"}}});
    game.push_back({{"rules", {{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}}, {"value", "--demo"}});
    OrderedJson jvm = OrderedJson::array();
    jvm.push_back({{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}, {"value", {"-XstartOnFirstThread"}}});
    for (const char* option : {"-Djava.library.path=${natives_directory}", "-Dminecraft.launcher.brand=${launcher_name}",
                               "-cp", "${classpath}"})
        jvm.push_back(option);
    OrderedJson libraries = OrderedJson::array();
    libraries.push_back({{"name", "com.kavrel.sandbox:personal-core:1.0"},
                         {"downloads", {{"artifact", library(in, "com.kavrel.sandbox", "personal-core", "1.0")}}}});
    libraries.push_back({{"name", "com.kavrel.sandbox:personal-render:1.0"},
                         {"downloads", {{"artifact", library(in, "com.kavrel.sandbox", "personal-render", "1.0")}}}});
    // Another system's natives: the rules keep them off this machine's class path and out of its store.
    libraries.push_back({{"name", "com.kavrel.sandbox:personal-windows:1.0:natives-windows"},
                         {"rules", {{{"action", "allow"}, {"os", {{"name", "windows"}}}}}},
                         {"downloads", {{"artifact", {{"path", "com/kavrel/sandbox/personal-windows/1.0/w.jar"},
                                                      {"url", "https://" + sandboxHost("libraries.minecraft.net") + "/absent.jar"},
                                                      {"sha1", std::string(40, '0')},
                                                      {"size", 1}}}}}});
    return {{"id", "1.20.1"},
            {"type", "release"},
            {"mainClass", "net.minecraft.client.main.Main"},
            {"arguments", {{"game", game}, {"jvm", jvm}}},
            {"libraries", libraries},
            {"downloads", {{"client", clientDownload(in)}}},
            {"assetIndex", in.assetIndex},
            {"javaVersion", {{"majorVersion", 17}}}};
}

OrderedJson legacyDocument(const PersonalInputs& in) {
    // A small asset index of its own, as the old versions have.
    Json objects = Json::object();
    for (const char* name : {"minecraft/sounds/legacy/click.ogg", "minecraft/lang/ru_RU.lang", "pack.mcmeta"}) {
        std::string bytes = std::string("sandbox legacy asset ") + name + "\n";
        std::string hash = sha1Hex(bytes);
        // Built piece by piece: GCC 12 at -O3 warns (-Wrestrict) about the one-expression form.
        std::string path = "/";
        path.append(hash, 0, 2).append("/").append(hash);
        in.add(sandboxHost("resources.download.minecraft.net"), path, bytes, "application/octet-stream");
        objects[name] = {{"hash", hash}, {"size", bytes.size()}};
    }
    std::string index = Json{{"objects", objects}}.dump() + "\n";
    Json served = in.add(sandboxHost("piston-meta.mojang.com"), "/v1/packages/" + sha1Hex(index) + "/1.12.json", index,
                         "application/json");
    OrderedJson natives = {{"natives-linux", library(in, "org.lwjgl.lwjgl", "lwjgl-platform", "2.9.4", "natives-linux")},
                           {"natives-osx", library(in, "org.lwjgl.lwjgl", "lwjgl-platform", "2.9.4", "natives-osx")}};
    OrderedJson libraries = OrderedJson::array();
    libraries.push_back({{"name", "com.kavrel.sandbox:legacy-core:1.0"},
                         {"downloads", {{"artifact", library(in, "com.kavrel.sandbox", "legacy-core", "1.0")}}}});
    libraries.push_back({{"name", "org.lwjgl.lwjgl:lwjgl-platform:2.9.4"},
                         {"natives", {{"linux", "natives-linux"}, {"osx", "natives-osx"}}},
                         {"downloads", {{"classifiers", natives}}}});
    return {{"id", "1.12.2"},
            {"type", "release"},
            {"mainClass", "net.minecraft.client.main.Main"},
            {"minecraftArguments", "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} "
                                   "--assetsDir ${assets_root} --assetIndex ${assets_index_name} --uuid ${auth_uuid} "
                                   "--accessToken ${auth_access_token} --userType ${user_type}"},
            {"libraries", libraries},
            {"downloads", {{"client", clientDownload(in)}}},
            {"assetIndex", {{"id", "1.12"}, {"url", served["url"]}, {"sha1", served["sha1"]}, {"size", served["size"]}}},
            {"javaVersion", {{"majorVersion", 8}}}};
}

OrderedJson fabricProfile(const PersonalInputs& in) {
    const std::string maven = "https://" + sandboxHost("maven.fabricmc.net") + "/";
    auto mavenJar = [&](const std::string& path, std::string bytes) {
        Json served = in.add(sandboxHost("maven.fabricmc.net"), "/" + path, bytes, "application/java-archive");
        return served;
    };
    const std::string loaderPath = "net/fabricmc/fabric-loader/" + kFabricLoader + "/fabric-loader-" + kFabricLoader + ".jar";
    Json loader = mavenJar(loaderPath, jarArchive(in.classes("net/fabricmc/loader")));
    const std::string intermediaryPath = "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar";
    Json intermediary = mavenJar(intermediaryPath, jarArchive({{"mappings/mappings.tiny", "tiny\t2\t0\tofficial\tintermediary\n"}}));
    OrderedJson libraries = OrderedJson::array();
    libraries.push_back({{"name", "net.fabricmc:fabric-loader:" + kFabricLoader}, {"url", maven},
                         {"sha1", loader["sha1"]}, {"size", loader["size"]}});
    libraries.push_back({{"name", "net.fabricmc:intermediary:1.20.1"}, {"url", maven},
                         {"sha1", intermediary["sha1"]}, {"size", intermediary["size"]}});
    return {{"id", "fabric-loader-" + kFabricLoader + "-1.20.1"},
            {"inheritsFrom", "1.20.1"},
            {"type", "release"},
            {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
            {"arguments", {{"game", OrderedJson::array()}, {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}},
            {"libraries", libraries}};
}

// "https://host/path" → "https://host:port/path".
std::string withPort(const std::string& url, int port) {
    const std::string scheme = "https://";
    auto slash = url.find('/', scheme.size());
    if (slash == std::string::npos) slash = url.size();
    return url.substr(0, slash) + ":" + std::to_string(port) + url.substr(slash);
}

// Every "https://<sandbox host>/" in the text gets the port.
std::string placed(std::string text, int port) {
    for (const auto& host : sandboxHosts()) {
        const std::string bare = "https://" + host + "/";
        const std::string ported = "https://" + host + ":" + std::to_string(port) + "/";
        for (size_t at = text.find(bare); at != std::string::npos; at = text.find(bare, at + ported.size()))
            text.replace(at, bare.size(), ported);
    }
    return text;
}

std::string documentText(const Json& document, int port) {
    return placed(OrderedJson::parse(document.dump()).dump(2) + "\n", port);
}

} // namespace

std::optional<std::string> personalDocument(const Json& catalogue, const std::string& host, const std::string& path,
                                            int port) {
    auto section = catalogue.find("personal");
    if (section == catalogue.end() || !section->contains("documents")) return std::nullopt;
    const Json& documents = (*section)["documents"];
    if (host == sandboxHost("meta.fabricmc.net") &&
        path == "/v2/versions/loader/1.20.1/" + kFabricLoader + "/profile/json")
        return documentText(documents["fabric"], port);
    if (host != sandboxHost("piston-meta.mojang.com")) return std::nullopt;
    const std::string prefix = "/v1/packages/personal/";
    if (path.starts_with(prefix) && path.ends_with(".json")) {
        std::string id = path.substr(prefix.size(), path.size() - prefix.size() - 5);
        if (id == "fabric" || !documents.contains(id)) return std::nullopt;
        return documentText(documents[id], port);
    }
    if (path != "/mc/game/version_manifest_v2.json") return std::nullopt;
    Json versions = Json::array();
    for (const auto& id : (*section)["versions"]) {
        versions.push_back({{"id", id},
                            {"type", "release"},
                            {"url", placed("https://" + host + "/", port) + prefix.substr(1) + id.get<std::string>() + ".json"},
                            {"sha1", sha1Hex(documentText(documents[id.get<std::string>()], port))},
                            {"complianceLevel", 1}});
    }
    return Json{{"latest", {{"release", "1.20.1"}, {"snapshot", "1.20.1"}}}, {"versions", versions}}.dump(2) + "\n";
}

const std::vector<std::string>& personalPublicHosts() {
    static const std::vector<std::string> names = {"meta.fabricmc.net", "maven.fabricmc.net"};
    return names;
}

Json makePersonalContent(const PersonalInputs& in) {
    Json section{{"java", Json::object()}, {"versions", Json::array()}};
    for (int major : {8, 17, 21}) {
        const std::string path = "/adoptium/temurin" + std::to_string(major) + "-binaries/releases/download/sandbox/OpenJDK" +
                                 std::to_string(major) + "U-jre_x64_mac_hotspot.tar.gz";
        Json served = in.add(sandboxHost("github.com"), path, javaArchive(in.javaScript, major), "application/gzip");
        section["java"][std::to_string(major) + "-mac-x64"] = {{"url", served["url"]}, {"sha256", served["sha256"]}};
    }

    // The documents name their files by URL, and URLs carry the port only the running server knows:
    // they are kept here as templates and served by personalDocument.
    section["documents"] = Json::object();
    for (const OrderedJson& document : {modernDocument(in), legacyDocument(in)}) {
        section["documents"][document["id"].get<std::string>()] = Json::parse(document.dump());
        section["versions"].push_back(document["id"].get<std::string>());
    }
    section["documents"]["fabric"] = Json::parse(fabricProfile(in).dump());
    section["fabric"] = {{"game", "1.20.1"}, {"loader", kFabricLoader}};

    const std::string meta = sandboxHost("piston-meta.mojang.com");
    Json hosts = Json::array();
    for (const char* real : {"piston-meta.mojang.com", "piston-data.mojang.com", "libraries.minecraft.net",
                             "resources.download.minecraft.net", "meta.fabricmc.net", "maven.fabricmc.net"})
        hosts.push_back(sandboxHost(real));
    section["stores"] = {{"versionManifest", "https://" + meta + "/mc/game/version_manifest_v2.json"},
                         {"assets", "https://" + sandboxHost("resources.download.minecraft.net") + "/"},
                         {"fabricMeta", "https://" + sandboxHost("meta.fabricmc.net") + "/"},
                         {"hosts", hosts}};
    return section;
}

void writePersonalFiles(const fs::path& runtime, const Json& personal, int port, const fs::path& authority) {
    if (!personal.is_object()) return;
    const fs::path folder = runtime / "personal";
    createFolders(folder);
    Json java = Json::object();
    for (const auto& [key, entry] : personal["java"].items())
        java[key] = {{"url", withPort(entry["url"], port)}, {"sha256", entry["sha256"]}};
    atomicWrite(folder / "java.json", java.dump(2) + "\n");
    const Json& stores = personal["stores"];
    Json hosts = Json::array();
    for (const auto& host : stores["hosts"]) hosts.push_back(host.get<std::string>() + ":" + std::to_string(port));
    Json written{{"versionManifest", withPort(stores["versionManifest"], port)},
                 {"assets", withPort(stores["assets"], port)},
                 {"fabricMeta", withPort(stores["fabricMeta"], port)},
                 {"hosts", hosts},
                 {"trust", authority.string()}};
    atomicWrite(folder / "stores.json", written.dump(2) + "\n");
}

} // namespace kavrel::sandbox
