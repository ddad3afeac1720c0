#include "packs/pack_release.h"
#include "platform/files.h"


#include <cmath>

namespace kavrel {

namespace {

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw PackManifestError((where.empty() ? std::string("manifest") : where) + ": " + what);
}

std::string join(const std::string& where, const char* key) {
    return where.empty() ? std::string(key) : where + "." + key;
}

const Json& object(const Json& value, const std::string& where) {
    if (!value.is_object()) fail(where, "expected an object");
    return value;
}

// A key holding null is missing, as for the platform's decoder.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

const Json& required(const Json& object, const char* key, const std::string& where) {
    const Json* value = member(object, key);
    if (!value) fail(join(where, key), "required key is missing");
    return *value;
}

std::string text(const Json& value, const std::string& where) {
    if (!value.is_string()) fail(where, "expected a string");
    return value.get<std::string>();
}

std::string requiredText(const Json& value, const char* key, const std::string& where) {
    return text(required(value, key, where), join(where, key));
}

// Any JSON number that is exactly a value of the type: 7 and 7.0 are, -1, 7.5 and 2^64 are not.
std::uint64_t requiredUnsigned(const Json& value, const char* key, const std::string& where) {
    const Json& number = required(value, key, where);
    if (number.is_number_unsigned()) return number.get<std::uint64_t>();
    if (number.is_number_float()) {
        double real = number.get<double>();
        if (real >= 0 && real < 18446744073709551616.0 && std::floor(real) == real)
            return static_cast<std::uint64_t>(real);
    }
    fail(join(where, key), "expected an unsigned 64-bit integer");
}

PackFile packFile(const Json& value, const std::string& where) {
    object(value, where);
    PackFile file;
    file.name = requiredText(value, "name", where);
    if (!isPlainFileName(file.name)) fail(join(where, "name"), "expected a plain file name");
    file.bytes = requiredUnsigned(value, "bytes", where);
    file.sha256 = requiredText(value, "sha256", where);
    return file;
}

} // namespace

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

PackFile PackFile::decode(const Json& value) {
    return packFile(value, "");
}

PackRelease PackRelease::decode(const Json& value) {
    object(value, "");
    PackRelease release;
    release.archive = packFile(required(value, "archive", ""), "archive");
    release.patch = packFile(required(value, "patch", ""), "patch");
    release.baseJar = requiredText(value, "baseJar", "");
    release.baseSHA256 = requiredText(value, "baseSHA256", "");
    if (const Json* compatible = member(value, "compatibleSHA256")) {
        if (!compatible->is_array()) fail("compatibleSHA256", "expected an array");
        std::vector<std::string> digests;
        for (size_t i = 0; i < compatible->size(); ++i)
            digests.push_back(text((*compatible)[i], "compatibleSHA256[" + std::to_string(i) + "]"));
        release.compatibleSHA256 = std::move(digests);
    }
    release.releaseSHA256 = requiredText(value, "releaseSHA256", "");
    release.prefixBytes = requiredUnsigned(value, "prefixBytes", "");
    return release;
}

PackRelease packRelease(const fs::path& resources) {
    constexpr const char* kManifest = "Runtime/pack.json";
    std::string bytes = readFileOrThrow(resources / kManifest);
    auto parsed = parseJson(bytes);
    if (!parsed) throw PackManifestError(std::string(kManifest) + ": not valid JSON");
    try {
        return PackRelease::decode(*parsed);
    } catch (const PackManifestError& error) {
        throw PackManifestError(std::string(kManifest) + ": " + error.what());
    }
}

} // namespace kavrel
