#pragma once
// Where the launcher keeps its files, derived from the player's home and the application's resources.
// Derived locations are recomputed on every use: the library may move while the launcher runs.
#include "base/game_pack.h"
#include "core/fs.h"

namespace kavrel {

struct Locations {
    // "~/Library/Application Support/Kavrel Games".
    fs::path storage;
    // An existing Prism Launcher data folder, a source of verified copies.
    fs::path existingCache;
    // The folder holding Web/ and Runtime/; read only.
    fs::path resources;

    static Locations forHome(const fs::path& home, fs::path resources);

    fs::path locationFile() const { return storage / "library-location"; }
    fs::path gamePID() const { return storage / "game.pid"; }
    fs::path runtime() const { return storage / "Runtime/minecraft-1.20.1"; }
    fs::path activityLedger() const { return storage / "server-activity.properties"; }
    fs::path profile() const { return storage / "profile.json"; }
    fs::path pageFile() const { return resources / "Web/index.html"; }
    // The library folder that holds the instances (base/library_layout.h).
    fs::path instances() const;
    fs::path instance(const GamePack& pack) const;
};

} // namespace kavrel
