#include "release/update_release.h"

#include "core/errors.h"
#include "core/json.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/selfupdate/appcast.h"
#include "platform/selfupdate/update_signature.h"

#include <stdexcept>

namespace kavrel::release {

namespace {
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// "Info.json" of the tarball's one top folder, read without unpacking the rest.
Json archiveInfo(const fs::path& archive) {
    ProcessSpawnOptions tar;
    tar.executable = "/usr/bin/tar";
    tar.arguments = {"-xzOf", archive.string(), "--wildcards", "--no-anchored", "*/Info.json"};
    tar.input = Stdio::null();
    tar.output = Stdio::pipe();
    tar.error = Stdio::null();
    ChildProcess child = spawnProcess(tar);
    std::string text = readToEnd(child.output.get());
    bool ok = exitedCleanly(child.wait());
    auto json = parseJson(text);
    if (!ok || !json || !json->is_object()) throw std::runtime_error(archive.string() + " holds no Info.json");
    return *json;
}
} // namespace

std::string writeUpdateKey(const fs::path& privateKeyFile) {
    UpdateSigningKey key = generateUpdateSigningKey();
    atomicWrite(privateKeyFile, key.privateKeyBase64 + "\n", fs::perms(0600));
    return key.publicKeyBase64;
}

UpdateItem updateItemFor(const fs::path& archive, const fs::path& privateKeyFile, const std::string& url) {
    Json info = archiveInfo(archive);
    UpdateItem item;
    item.versionString = info.value("CFBundleVersion", "");
    item.displayVersionString = info.value("CFBundleShortVersionString", item.versionString);
    if (item.versionString.empty()) throw std::runtime_error(archive.string() + ": Info.json has no CFBundleVersion");
    item.url = url;
    item.length = fs::file_size(archive);
    item.edSignature = signUpdate(trimmed(readFileOrThrow(privateKeyFile)), archive);
    return item;
}

void writeAppcast(const fs::path& appcast, const UpdateItem& item) {
    std::vector<std::string> items{appcastItemXml(item)};
    if (auto existing = readFile(appcast)) {
        for (const UpdateItem& earlier : parseAppcast(*existing))
            if (earlier.versionString != item.versionString) items.push_back(appcastItemXml(earlier));
    }
    atomicWrite(appcast, appcastXml("Kavrel Games", items));
}

} // namespace kavrel::release
