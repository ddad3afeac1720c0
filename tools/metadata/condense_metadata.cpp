// kavrel-condense-metadata: writes the launcher's three metadata documents (minecraft.json,
// lwjgl.json, forge.json) from the public Minecraft 1.20.1 version document and the Forge installer's
// documents. Only facts are carried over (maven names, URLs, SHA-1s, sizes, OS rules); everything is
// checked on the way, and the output is re-read with the launcher's own decoder before it is written.
#include "core/crypto.h"
#include "platform/files.h"
#include "core/json.h"
#include "runtime/download_plan.h"
#include "runtime/metadata.h"

#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kavrel;

namespace {

const char* const kUsage = "usage: kavrel-condense-metadata\n"
                           "  --minecraft <the 1.20.1 version document>\n"
                           "  --forge-version <the Forge installer's version.json>\n"
                           "  --forge-profile <the Forge installer's install_profile.json>\n"
                           "  --forge-installer <the installer's sha1hash and size>\n"
                           "  --output <folder for minecraft.json, lwjgl.json and forge.json>\n";

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

Json readJson(const fs::path& path) {
    auto parsed = parseJson(readFileOrThrow(path));
    if (!parsed || !parsed->is_object()) fail(path.string() + ": not a JSON object");
    return *parsed;
}

const Json& member(const Json& object, const char* key, const std::string& where) {
    if (!object.is_object() || !object.contains(key)) fail(where + ": \"" + key + "\" is missing");
    return object.at(key);
}

std::string stringMember(const Json& object, const char* key, const std::string& where) {
    auto value = stringAt(object, key);
    if (!value) fail(where + ": \"" + key + "\" is not a string");
    return *value;
}

// Every key of `object` must be one of `known`: a key we do not carry could change what a rule or a
// download means (an "arch" condition, extracted natives), so it stops the tool instead of being lost.
void onlyKeys(const Json& object, std::initializer_list<const char*> known, const std::string& where) {
    for (const auto& [key, value] : object.items()) {
        bool listed = false;
        for (const char* name : known)
            listed = listed || key == name;
        if (!listed) fail(where + ": unexpected key \"" + key + "\"");
    }
}

Artifact artifactFrom(const Json& source, const std::string& where) {
    Artifact artifact;
    artifact.url = stringMember(source, "url", where);
    artifact.sha1 = stringMember(source, "sha1", where);
    artifact.size = integerAt(source, "size");
    if (artifact.url.empty()) fail(where + ": empty url");
    if (!isLowerHex(artifact.sha1, 40)) fail(where + ": sha1 is not 40 lower-case hexadecimal digits");
    if (!artifact.size || *artifact.size <= 0) fail(where + ": no positive size");
    return artifact;
}

// A library of a public version document: name, downloads.artifact (whose "path" must agree with the
// name) and OS rules.
Library libraryFrom(const Json& source, const std::string& context) {
    Library library;
    library.name = stringMember(source, "name", context);
    std::string where = context + " " + library.name;
    onlyKeys(source, {"name", "downloads", "rules"}, where);
    auto path = mavenPath(library.name);
    if (!path) fail(where + ": not a maven name");
    const Json& downloads = member(source, "downloads", where);
    onlyKeys(downloads, {"artifact"}, where + " downloads");
    const Json& artifact = member(downloads, "artifact", where + " downloads");
    if (auto stated = stringAt(artifact, "path"); stated && *stated != *path)
        fail(where + ": artifact path " + *stated + " differs from the name's path " + *path);
    library.downloads.artifact = artifactFrom(artifact, where);
    if (source.contains("rules")) {
        library.rules.emplace();
        for (const Json& rule : member(source, "rules", where)) {
            onlyKeys(rule, {"action", "os"}, where + " rule");
            Library::Rule entry{stringMember(rule, "action", where + " rule"), std::nullopt};
            if (rule.contains("os")) {
                const Json& os = rule.at("os");
                onlyKeys(os, {"name"}, where + " rule os");
                entry.os = Library::Rule::Platform{stringAt(os, "name")};
            }
            library.rules->push_back(std::move(entry));
        }
    }
    return library;
}

std::vector<Library> librariesFrom(const Json& document, const std::string& context) {
    std::vector<Library> libraries;
    for (const Json& entry : member(document, "libraries", context))
        libraries.push_back(libraryFrom(entry, context));
    return libraries;
}

// A library made of a maven name and an artifact known from elsewhere.
Library libraryOf(std::string name, Artifact artifact) {
    Library library;
    library.name = std::move(name);
    library.downloads.artifact = std::move(artifact);
    if (!mavenPath(library.name)) fail(library.name + ": not a maven name");
    return library;
}

// "[group:artifact:version:classifier@ext]" as used in the installer profile's data and arguments.
std::optional<std::string> bracketedName(const std::string& text) {
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') return std::nullopt;
    return text.substr(1, text.size() - 2);
}

struct Inputs {
    fs::path minecraft, forgeVersion, forgeProfile, forgeInstaller, output;
};

Inputs parseArguments(int argc, char** argv) {
    Inputs inputs;
    std::map<std::string, fs::path*> options = {{"--minecraft", &inputs.minecraft},
                                                {"--forge-version", &inputs.forgeVersion},
                                                {"--forge-profile", &inputs.forgeProfile},
                                                {"--forge-installer", &inputs.forgeInstaller},
                                                {"--output", &inputs.output}};
    for (int i = 1; i < argc; i += 2) {
        auto option = options.find(argv[i]);
        if (option == options.end() || i + 1 >= argc)
            fail(std::string("bad argument ") + argv[i] + "\n" + kUsage);
        *option->second = argv[i + 1];
    }
    for (const auto& [name, path] : options)
        if (path->empty()) fail(std::string("missing ") + name + "\n" + kUsage);
    return inputs;
}

struct Documents {
    Components minecraft, lwjgl, forge;
};

// Minecraft's own libraries and LWJGL's. The public document lists LWJGL with every platform's
// natives; those move to lwjgl.json with only what macOS uses, so no file stands in both documents
// (the launcher puts both on the class path).
void condenseMinecraft(const Json& version, Documents& out) {
    const std::string context = "version document";
    for (auto& library : librariesFrom(version, context)) {
        bool lwjgl = library.name.rfind("org.lwjgl:", 0) == 0;
        if (!lwjgl)
            out.minecraft.libraries.push_back(std::move(library));
        else if (library.applies(kLauncherPlatform))
            out.lwjgl.libraries.push_back(std::move(library));
    }
    const Json& index = member(version, "assetIndex", context);
    Artifact indexArtifact = artifactFrom(index, context + " assetIndex");
    out.minecraft.assetIndex = Components::Index{stringMember(index, "id", context + " assetIndex"),
                                                 indexArtifact.url, indexArtifact.sha1, *indexArtifact.size};
    const Json& downloads = member(version, "downloads", context);
    std::string id = stringMember(version, "id", context);
    // The same maven path the launcher looks under for a cached copy of the client jar.
    out.minecraft.mainJar =
        libraryOf("com.mojang:minecraft:" + id + ":client",
                  artifactFrom(member(downloads, "client", context), context + " client"));
}

// Forge's runtime libraries, and every file the installer needs to run offline: its profile's
// libraries, the client mappings its processors would otherwise download, and the installer itself.
void condenseForge(const Json& version, const Json& forgeVersion, const Json& profile,
                   const Json& installerInfo, Documents& out) {
    out.forge.libraries = librariesFrom(forgeVersion, "Forge version document");
    std::vector<Library> profileLibraries = librariesFrom(profile, "installer profile");

    const Library* universal = nullptr;
    for (const auto& library : profileLibraries) {
        if (library.name.rfind("net.minecraftforge:forge:", 0) == 0 && library.name.size() > 10 &&
            library.name.substr(library.name.size() - 10) == ":universal")
            universal = &library;
    }
    if (!universal) fail("installer profile: no net.minecraftforge:forge:...:universal library");
    // The installer sits beside the universal jar in the same repository.
    std::string installerName = universal->name.substr(0, universal->name.size() - 10) + ":installer";
    std::string universalUrl = universal->downloads.artifact->url;
    std::string universalPath = universal->path();
    if (universalUrl.size() <= universalPath.size() ||
        universalUrl.substr(universalUrl.size() - universalPath.size()) != universalPath)
        fail("installer profile: the universal jar's URL does not end in its maven path");
    Artifact installer;
    installer.url =
        universalUrl.substr(0, universalUrl.size() - universalPath.size()) + *mavenPath(installerName);
    installer.sha1 = stringMember(installerInfo, "sha1hash", "installer info");
    installer.size = integerAt(installerInfo, "size");
    if (!isLowerHex(installer.sha1, 40) || !installer.size || *installer.size <= 0)
        fail("installer info: sha1hash or size malformed");

    const Json& data = member(profile, "data", "installer profile");
    auto mappingsName = bracketedName(stringMember(member(data, "MOJMAPS", "installer profile data"),
                                                   "client", "installer profile data MOJMAPS"));
    if (!mappingsName) fail("installer profile: MOJMAPS client is not a maven reference");
    const Json& downloads = member(version, "downloads", "version document");
    Library mappings =
        libraryOf(*mappingsName, artifactFrom(member(downloads, "client_mappings", "version document"),
                                              "version document client_mappings"));

    std::vector<Library> mavenFiles;
    mavenFiles.push_back(libraryOf(installerName, installer));
    for (auto& library : profileLibraries)
        mavenFiles.push_back(std::move(library));
    mavenFiles.push_back(std::move(mappings));
    out.forge.mavenFiles = std::move(mavenFiles);

    // The client's processors must find every jar and every literal input among the files we list;
    // anything missing would make the offline installer fail on the player's machine.
    std::set<std::string> listed;
    for (const auto& library : *out.forge.mavenFiles)
        listed.insert(library.name);
    for (const Json& processor : member(profile, "processors", "installer profile")) {
        if (processor.contains("sides")) {
            bool client = false;
            for (const Json& side : processor.at("sides"))
                client = client || side == "client";
            if (!client) continue;
        }
        std::vector<std::string> needed = {stringMember(processor, "jar", "processor")};
        for (const Json& entry : processor.value("classpath", Json::array()))
            needed.push_back(entry.get<std::string>());
        for (const Json& argument : processor.value("args", Json::array()))
            if (auto name = bracketedName(argument.get<std::string>())) needed.push_back(*name);
        for (const auto& name : needed)
            if (!listed.count(name))
                fail("installer processor needs " + name + ", which no maven file provides");
    }
}

// One path, one file: the same path must never carry two different artifacts, within or across the
// documents, and one file must not stand under two paths.
void checkConsistency(const Documents& documents) {
    std::map<std::string, const Artifact*> byPath;
    std::map<std::string, std::string> pathBySha1;
    auto check = [&](const std::vector<Library>& libraries, const std::string& list) {
        std::set<std::string> seen;
        for (const auto& library : libraries) {
            std::string path = library.path();
            if (!seen.insert(path).second) fail(list + ": " + path + " is listed twice");
            const Artifact& artifact = *library.downloads.artifact;
            auto [known, added] = byPath.emplace(path, &artifact);
            if (!added && (known->second->sha1 != artifact.sha1 || known->second->size != artifact.size ||
                           known->second->url != artifact.url))
                fail(list + ": " + path + " differs from another document's entry for the same path");
            auto [other, fresh] = pathBySha1.emplace(artifact.sha1, path);
            if (!fresh && other->second != path)
                fail(list + ": the file " + artifact.sha1 + " stands under " + other->second + " and " +
                     path);
        }
    };
    check(documents.minecraft.libraries, "minecraft.json libraries");
    check(documents.lwjgl.libraries, "lwjgl.json libraries");
    check(documents.forge.libraries, "forge.json libraries");
    check(*documents.forge.mavenFiles, "forge.json mavenFiles");
    check({*documents.minecraft.mainJar}, "minecraft.json mainJar");
}

void writeDocument(const fs::path& folder, const std::string& name, const Components& components) {
    std::string text = encodeComponents(components).dump(2) + "\n";
    // The launcher must be able to read what we ship.
    decodeComponents(text, name);
    atomicWrite(folder / name, text);
    std::cout << name << ": " << components.libraries.size() << " libraries";
    if (components.mavenFiles) std::cout << ", " << components.mavenFiles->size() << " maven files";
    std::cout << "\n";
}

} // namespace

int main(int argc, char** argv) {
    try {
        Inputs inputs = parseArguments(argc, argv);
        Json version = readJson(inputs.minecraft);
        Documents documents;
        condenseMinecraft(version, documents);
        condenseForge(version, readJson(inputs.forgeVersion), readJson(inputs.forgeProfile),
                      readJson(inputs.forgeInstaller), documents);
        checkConsistency(documents);
        createFolders(inputs.output);
        writeDocument(inputs.output, "minecraft.json", documents.minecraft);
        writeDocument(inputs.output, "lwjgl.json", documents.lwjgl);
        writeDocument(inputs.output, "forge.json", documents.forge);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "kavrel-condense-metadata: " << error.what() << "\n";
        return 1;
    }
}
