#include "packs/patch_assembly.h"

#include "core/errors.h"
#include "platform/files.h"

#include <memory>

namespace kavrel {

namespace {

class Decoder {
  public:
    explicit Decoder(std::string_view source) : source_(source) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw PatchDescriptorError(std::string(source_) + ": " + what);
    }

    const Json& required(const Json& object, const char* key) const {
        auto found = object.find(key);
        if (found == object.end()) fail(std::string("\"") + key + "\" is missing");
        return *found;
    }

    // Exactly an unsigned 64-bit integer. A float is taken only when it is a whole number that a double
    // holds exactly, so no size is ever rounded on the way in.
    std::uint64_t unsignedInteger(const Json& value, const std::string& where) const {
        if (value.is_number_unsigned()) return value.get<std::uint64_t>();
        if (value.is_number_float()) {
            double number = value.get<double>();
            if (number >= 0 && number <= 9007199254740992.0 &&
                number == static_cast<double>(static_cast<std::uint64_t>(number)))
                return static_cast<std::uint64_t>(number);
        }
        fail(where + " is not an unsigned 64-bit integer");
    }

    std::string string(const Json& value, const std::string& where) const {
        if (!value.is_string()) fail(where + " is not a string");
        return value.get<std::string>();
    }

  private:
    std::string_view source_;
};

// Copies `count` bytes from the current position of `input` to the end of `output`.
void copyRun(int input, int output, std::uint64_t count, const fs::path& base, const fs::path& stage) {
    if (count == 0) return;
    std::unique_ptr<char[]> buffer(new char[kPatchChunk]);
    while (count > 0) {
        size_t want = count < kPatchChunk ? static_cast<size_t>(count) : kPatchChunk;
        size_t n = readSome(input, buffer.get(), want, base.string());
        // The base ends inside the run: a short result would only fail later at the digest, and less
        // clearly, so it is the corrupt-file error here.
        if (n == 0) throwErrno(kFileReadCorruptError, base.string());
        writeAll(output, std::string_view(buffer.get(), n), stage.string());
        count -= n;
    }
}

} // namespace

DravikPatch DravikPatch::decode(std::string_view text, std::string_view source) {
    Decoder decoder(source);
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::exception& error) {
        decoder.fail(std::string("not valid JSON: ") + error.what());
    }
    if (!document.is_object()) decoder.fail("not a JSON object");
    DravikPatch patch;
    patch.offset = decoder.unsignedInteger(decoder.required(document, "offset"), "\"offset\"");
    patch.count = decoder.unsignedInteger(decoder.required(document, "count"), "\"count\"");
    patch.bytes = decoder.unsignedInteger(decoder.required(document, "bytes"), "\"bytes\"");
    patch.sha256 = decoder.string(decoder.required(document, "sha256"), "\"sha256\"");
    const Json& sources = decoder.required(document, "sources");
    if (!sources.is_object()) decoder.fail("\"sources\" is not an object");
    for (const auto& [key, value] : sources.items())
        patch.sources[key] = decoder.unsignedInteger(value, "\"sources\".\"" + key + "\"");
    return patch;
}

DravikPatch DravikPatch::read(const fs::path& runtime, const std::string& game) {
    fs::path file = descriptorFile(runtime, game);
    return decode(readFileOrThrow(file), file.filename().string());
}

OrderedJson DravikPatch::encode() const {
    OrderedJson known = OrderedJson::object();
    for (const auto& [digest, start] : sources)
        known[digest] = start;
    return OrderedJson{
        {"offset", offset}, {"count", count}, {"bytes", bytes}, {"sha256", sha256}, {"sources", known}};
}

void DravikPatch::assemble(const fs::path& base, const fs::path& stage, const fs::path& runtime,
                           const std::string& game, std::optional<std::uint64_t> fromOffset) const {
    // Both descriptors are closed on every way out; close errors are of no use here and are dropped.
    FileDescriptor input = openFile(base);
    seekTo(input.get(), fromOffset.value_or(offset), base.string());

    std::string head = readFileOrThrow(headFile(runtime, game));
    std::string tail = readFileOrThrow(tailFile(runtime, game));
    // Compared without a sum that could wrap: a huge `count` must not add up to `bytes` modulo 2^64.
    std::uint64_t pieces = static_cast<std::uint64_t>(head.size()) + tail.size();
    if (count > bytes || bytes - count != pieces)
        throwErrno(kFileReadCorruptError, descriptorFile(runtime, game).string());

    // O_EXCL: an existing stage (or a link planted in its place) is never written through.
    FileDescriptor output = openFile(stage, {OpenMode::createNew, fs::perms(0644)});
    writeAll(output.get(), head, stage.string());
    copyRun(input.get(), output.get(), count, base, stage);
    writeAll(output.get(), tail, stage.string());
    flushToDisk(output.get(), stage.string());
}

} // namespace kavrel
