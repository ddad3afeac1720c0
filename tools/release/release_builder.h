#pragma once
// The release builder: from the pack files of a release it writes what the launcher ships in its
// Runtime folder (the release manifest pack.json, the Forge packs' file manifests, their patch
// descriptors with head and tail pieces) and the files the private pack storage serves. Every size,
// offset and digest is computed here from the files themselves, and every result is checked against
// the launcher's own decoder and assembly before the tool reports success.
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "packs/pack_release.h"
#include "packs/patch_assembly.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::release {

// Input the builder refuses, or a check of its own output that failed. The text is for the operator.
class ReleaseError : public Error {
  public:
    using Error::Error;
};

// A storage file as the launcher's manifests carry it: name, bytes, sha256, in that order.
OrderedJson encode(const PackFile& file);

// The game keys the launcher reads Forge manifests and patches for.
bool isForgeGame(std::string_view game);

// Length of the longest common prefix of two files.
std::uint64_t commonPrefix(const fs::path& first, const fs::path& second);

// The storage name of a file: its stem (every character outside A-Z a-z 0-9 . _ - turned into "-"),
// "-", the first 12 digits of its SHA-256, and its extension. Content-addressed, so a partial download
// left by another release never has the name of this release's file.
std::string storageName(const fs::path& file, const std::string& sha256);

// Size and SHA-256 of `file`, under `name`.
PackFile describe(const fs::path& file, std::string name);

// The built-in pack: its archive and the tail patch of its main mod.
struct MainRelease {
    fs::path archive;
    // The main mod jar the patch is built against (the one the archive installs) and the current one.
    fs::path oldJar;
    fs::path newJar;
    // Further installed versions the patch must also apply to; they narrow the shared prefix.
    std::vector<fs::path> compatibleJars;
    // The jar's file name in the instance's mods folder; empty = the new jar's file name.
    std::string baseJar;
};

// Writes runtime/pack.json and, into `storage`, the archive and the tail under their storage names.
// prefixBytes = the common prefix of the new jar with the old one and every compatible one, kept at
// least one byte short of the new jar so the tail is never an empty download. Returns pack.json.
OrderedJson buildMainRelease(const MainRelease& release, const fs::path& runtime, const fs::path& storage);

// The patch of a Forge pack's clientbase.jar.
struct ForgePatch {
    std::string game;
    // The base the launcher downloads when it has none (the manifest's clientbase.jar): its run start
    // is the descriptor's `offset`.
    fs::path storageJar;
    fs::path newJar;
    // Older installed versions of the jar; each becomes a key of `sources`.
    std::vector<fs::path> sources;
};

// Finds the longest middle run the new jar shares with the storage jar (narrowed to what every source
// holds too), writes runtime/game-patch.json, -head.bin and -tail.bin, and assembles the new jar from
// every base with the launcher's own code to check the digest. Returns the descriptor.
DravikPatch buildPatch(const ForgePatch& patch, const fs::path& runtime);

// The file manifest of a Forge pack.
struct ForgeManifest {
    std::string game;
    // The storage base of the pack's patch (buildPatch's storageJar) and the CustomNPCs jar.
    fs::path clientbase;
    fs::path customNpcs;
};

// Writes runtime/game + ".json" and the two jars into `storage` under their storage names. The game's
// patch descriptor must already be in `runtime` and have `clientbase` as its storage base.
OrderedJson buildManifest(const ForgeManifest& manifest, const fs::path& runtime, const fs::path& storage);

// The synthetic release: small deterministic pack files standing in for the real ones, so that the
// repository can ship manifests and the sandbox can serve the files they describe.
struct SyntheticInputs {
    MainRelease main;
    struct Forge {
        ForgePatch patch;
        fs::path customNpcs;
    };
    std::vector<Forge> forge;
};

// Writes the synthetic pack files into `folder` (created when missing); the same bytes on every run.
SyntheticInputs writeSyntheticInputs(const fs::path& folder);

// Builds the whole synthetic release: Runtime files into `runtime`, storage files into `storage`. The
// inputs are made in a temporary folder that is removed afterwards.
void buildSyntheticRelease(const fs::path& runtime, const fs::path& storage);

// A ZIP archive of stored (uncompressed) entries with fixed times, byte-for-byte reproducible.
struct ZipEntry {
    std::string name;
    std::string bytes;
};
std::string storedZip(const std::vector<ZipEntry>& entries);

} // namespace kavrel::release
