#pragma once
// The pack steps of a start (and of the desk's operations later): the main pack's install and repair
// from its release archive, its tail update, the Forge packs' files, and the storage download they
// share. All of them block: call them on `worker`.
#include "app/install_repair.h"
#include "base/game_pack.h"
#include "base/locations.h"
#include "base/ports.h"
#include "packs/pack_release.h"
#include "runtime/transfer_control.h"

#include <string>

namespace kavrel {

class PackOperations {
public:
    PackOperations(Ports ports, const Locations& locations, TransferControl& transferControl)
        : ports_(ports), locations_(locations), transferControl_(transferControl) {}

    // The main pack's first install or its repair (app/install_repair.h).
    void install(const GamePack& pack, InstallMode mode);
    // Brings the main pack's mod to the release (packs/pack_install.h).
    void updatePack(const GamePack& pack);
    // Brings a Forge pack's mod files up to date (packs/pack_install.h).
    void installForgePack(const GamePack& pack);
    // Fetches a file of the private pack storage into Downloads and returns the verified file; `name`
    // only names the download in the progress events (packs/pack_download.h).
    fs::path downloadPackFile(const PackFile& file, const std::string& name = "Orvanta");
    // The release manifest shipped in resources. Throws.
    PackRelease packRelease() const;

private:
    Ports ports_;
    const Locations& locations_;
    TransferControl& transferControl_;
};

} // namespace kavrel
