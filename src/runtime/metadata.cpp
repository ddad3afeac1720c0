#include "runtime/metadata.h"
#include "platform/files.h"

#include "core/crypto.h"

#include <cctype>

namespace kavrel {

namespace {

// Splits at every `separator`, dropping empty pieces.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> result;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// A scheme followed by a colon: what makes a URL absolute.
bool isAbsoluteUrl(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon + 1 == text.size()) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text.substr(0, colon)) {
        auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// Walks one document and names the failing key in every error, so a broken resource says exactly
// which entry to fix.
class Decoder {
  public:
    explicit Decoder(std::string_view source) : source_(source) {}

    Json parse(std::string_view text) const {
        try {
            return Json::parse(text);
        } catch (const Json::exception& error) {
            // Syntax errors and numbers too large for a double alike.
            throw MetadataError(std::string(source_) + ": not valid JSON: " + error.what());
        }
    }

    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw MetadataError(std::string(source_) + ": " + (where.empty() ? "document" : where) + ": " + what);
    }

    static std::string join(const std::string& where, const char* key) {
        return where.empty() ? std::string(key) : where + "." + key;
    }
    static std::string join(const std::string& where, size_t index) {
        return where + "[" + std::to_string(index) + "]";
    }

    const Json& object(const Json& value, const std::string& where) const {
        if (!value.is_object()) fail(where, "expected an object");
        return value;
    }
    const Json& array(const Json& value, const std::string& where) const {
        if (!value.is_array()) fail(where, "expected an array");
        return value;
    }

    // A key that is absent or null counts as absent, as for any optional field of a plain decoder.
    static const Json* member(const Json& object, const char* key) {
        auto it = object.find(key);
        return it == object.end() || it->is_null() ? nullptr : &*it;
    }
    const Json& required(const Json& object, const char* key, const std::string& where) const {
        const Json* value = member(object, key);
        if (!value) fail(join(where, key), "required key is missing");
        return *value;
    }

    std::string string(const Json& value, const std::string& where) const {
        if (!value.is_string()) fail(where, "expected a string");
        return value.get<std::string>();
    }
    // The shared JSON layer decides what converts exactly to a signed 64-bit integer.
    std::int64_t requiredInteger(const Json& object, const char* key, const std::string& where) const {
        required(object, key, where);
        auto number = integerAt(object, key);
        if (!number) fail(join(where, key), "expected a signed 64-bit integer");
        return *number;
    }
    std::optional<std::int64_t> optionalInteger(const Json& object, const char* key,
                                                const std::string& where) const {
        if (!member(object, key)) return std::nullopt;
        return requiredInteger(object, key, where);
    }
    std::string url(const Json& value, const std::string& where) const {
        std::string text = string(value, where);
        if (!isAbsoluteUrl(text)) fail(where, "expected an absolute URL");
        return text;
    }

    std::string requiredString(const Json& object, const char* key, const std::string& where) const {
        return string(required(object, key, where), join(where, key));
    }
    std::optional<std::string> optionalString(const Json& object, const char* key,
                                              const std::string& where) const {
        const Json* value = member(object, key);
        if (!value) return std::nullopt;
        return string(*value, join(where, key));
    }

    Artifact artifact(const Json& value, const std::string& where) const {
        object(value, where);
        Artifact artifact;
        artifact.url = url(required(value, "url", where), join(where, "url"));
        artifact.sha1 = requiredString(value, "sha1", where);
        artifact.size = optionalInteger(value, "size", where);
        return artifact;
    }

    Library::Rule rule(const Json& value, const std::string& where) const {
        object(value, where);
        Library::Rule rule;
        rule.action = requiredString(value, "action", where);
        if (const Json* os = member(value, "os")) {
            std::string osWhere = join(where, "os");
            object(*os, osWhere);
            rule.os = Library::Rule::Platform{optionalString(*os, "name", osWhere)};
        }
        return rule;
    }

    Library library(const Json& value, const std::string& where) const {
        object(value, where);
        Library library;
        library.name = requiredString(value, "name", where);
        if (!mavenPath(library.name))
            fail(join(where, "name"),
                 "\"" + library.name + "\" is not a maven name (group:artifact:version)");
        std::string downloadsWhere = join(where, "downloads");
        const Json& downloads = object(required(value, "downloads", where), downloadsWhere);
        if (const Json* artifact = member(downloads, "artifact"))
            library.downloads.artifact = this->artifact(*artifact, join(downloadsWhere, "artifact"));
        if (const Json* rules = member(value, "rules")) {
            std::string rulesWhere = join(where, "rules");
            array(*rules, rulesWhere);
            library.rules.emplace();
            for (size_t i = 0; i < rules->size(); ++i)
                library.rules->push_back(rule((*rules)[i], join(rulesWhere, i)));
        }
        return library;
    }

    std::vector<Library> libraries(const Json& value, const std::string& where) const {
        array(value, where);
        std::vector<Library> result;
        result.reserve(value.size());
        for (size_t i = 0; i < value.size(); ++i)
            result.push_back(library(value[i], join(where, i)));
        return result;
    }

    Components::Index index(const Json& value, const std::string& where) const {
        object(value, where);
        Components::Index index;
        index.id = requiredString(value, "id", where);
        index.url = url(required(value, "url", where), join(where, "url"));
        index.sha1 = requiredString(value, "sha1", where);
        index.size = requiredInteger(value, "size", where);
        return index;
    }

  private:
    std::string_view source_;
};

OrderedJson encodeArtifact(const Artifact& artifact) {
    OrderedJson json = {{"url", artifact.url}, {"sha1", artifact.sha1}};
    if (artifact.size) json["size"] = *artifact.size;
    return json;
}

OrderedJson encodeLibrary(const Library& library) {
    OrderedJson json = {{"name", library.name}};
    OrderedJson downloads = OrderedJson::object();
    if (library.downloads.artifact) downloads["artifact"] = encodeArtifact(*library.downloads.artifact);
    json["downloads"] = std::move(downloads);
    if (library.rules) {
        OrderedJson rules = OrderedJson::array();
        for (const auto& rule : *library.rules) {
            OrderedJson entry = {{"action", rule.action}};
            if (rule.os) {
                OrderedJson os = OrderedJson::object();
                if (rule.os->name) os["name"] = *rule.os->name;
                entry["os"] = std::move(os);
            }
            rules.push_back(std::move(entry));
        }
        json["rules"] = std::move(rules);
    }
    return json;
}

OrderedJson encodeLibraries(const std::vector<Library>& libraries) {
    OrderedJson json = OrderedJson::array();
    for (const auto& library : libraries)
        json.push_back(encodeLibrary(library));
    return json;
}

} // namespace

bool Library::applies(std::string_view os) const {
    if (!rules) return true;
    bool result = false;
    for (const auto& rule : *rules) {
        bool matches = !rule.os || !rule.os->name || *rule.os->name == os;
        if (matches) result = rule.action == "allow";
    }
    return result;
}

std::optional<std::string> mavenPath(std::string_view name) {
    auto atPieces = pieces(name, '@');
    if (atPieces.empty()) return std::nullopt;
    std::string_view extension = atPieces.size() >= 2 ? atPieces[1] : std::string_view("jar");
    auto parts = pieces(atPieces[0], ':');
    if (parts.size() < 3) return std::nullopt;
    std::string group(parts[0]);
    for (char& c : group)
        if (c == '.') c = '/';
    std::string artifact(parts[1]);
    std::string version(parts[2]);
    // Built by appending: GCC 12 at -O3 reports a false -Wrestrict for a literal prepended to a
    // temporary string (its bug 105651).
    std::string path = group;
    path.append("/").append(artifact).append("/").append(version).append("/").append(artifact);
    path.append("-").append(version);
    if (parts.size() >= 4) path.append("-").append(parts[3]);
    path.append(".").append(extension);
    return path;
}

std::string Library::path() const {
    auto result = mavenPath(name);
    if (!result) throw MetadataError("\"" + name + "\" is not a maven name (group:artifact:version)");
    return *result;
}

Components decodeComponents(std::string_view text, std::string_view source) {
    Decoder decoder(source);
    Json document = decoder.parse(text);
    decoder.object(document, "");
    Components components;
    components.libraries = decoder.libraries(decoder.required(document, "libraries", ""), "libraries");
    if (const Json* mavenFiles = Decoder::member(document, "mavenFiles"))
        components.mavenFiles = decoder.libraries(*mavenFiles, "mavenFiles");
    if (const Json* assetIndex = Decoder::member(document, "assetIndex"))
        components.assetIndex = decoder.index(*assetIndex, "assetIndex");
    if (const Json* mainJar = Decoder::member(document, "mainJar"))
        components.mainJar = decoder.library(*mainJar, "mainJar");
    return components;
}

AssetIndex decodeAssetIndex(std::string_view text, std::string_view source) {
    Decoder decoder(source);
    Json document = decoder.parse(text);
    decoder.object(document, "");
    const Json& objects = decoder.object(decoder.required(document, "objects", ""), "objects");
    AssetIndex index;
    for (const auto& [name, value] : objects.items()) {
        std::string where = "objects[\"" + name + "\"]";
        decoder.object(value, where);
        AssetIndex::Object object;
        object.hash = decoder.requiredString(value, "hash", where);
        // The hash becomes a file name under assets/objects; anything but a digest could leave that folder.
        if (!isLowerHex(object.hash, 40))
            decoder.fail(where + ".hash", "expected 40 lower-case hexadecimal digits");
        object.size = decoder.requiredInteger(value, "size", where);
        index.objects.emplace(name, std::move(object));
    }
    return index;
}

Components readComponent(const fs::path& resources, std::string_view name) {
    std::string relative = "Runtime/" + std::string(name) + ".json";
    return decodeComponents(readFileOrThrow(resources / relative), relative);
}

OrderedJson encodeComponents(const Components& components) {
    OrderedJson json = {{"libraries", encodeLibraries(components.libraries)}};
    if (components.mavenFiles) json["mavenFiles"] = encodeLibraries(*components.mavenFiles);
    if (components.assetIndex) {
        const auto& index = *components.assetIndex;
        json["assetIndex"] = {
            {"id", index.id}, {"url", index.url}, {"sha1", index.sha1}, {"size", index.size}};
    }
    if (components.mainJar) json["mainJar"] = encodeLibrary(*components.mainJar);
    return json;
}

} // namespace kavrel
