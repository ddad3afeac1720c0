#include "app/pack_operations.h"

#include "base/library_layout.h"
#include "packs/pack_download.h"
#include "packs/pack_install.h"
#include "platform/system.h"

namespace kavrel {

namespace {

PackInstallContext packInstallContext(PackOperations& operations, EventSink& events, const Locations& locations,
                                      const Settings& settings) {
    return {locations.resources,
            [&events](const std::string& message, double fraction) { events.progress(message, fraction); },
            [&operations](const PackFile& file, const std::string& name) {
                return operations.downloadPackFile(file, name);
            },
            userDownloadsFolder(), settings.optiFineSha256};
}

} // namespace

void PackOperations::install(const GamePack& pack, InstallMode mode) {
    InstallContext context{
        locations_.instances(), locations_.resources,
        [this](const std::string& message, double fraction) { ports_.events.progress(message, fraction); },
        [this](const PackFile& file, const std::string& name) { return downloadPackFile(file, name); }};
    kavrel::install(context, pack, mode);
}

void PackOperations::updatePack(const GamePack& pack) {
    kavrel::updatePack(packInstallContext(*this, ports_.events, locations_, ports_.settings),
                       locations_.instance(pack));
}

void PackOperations::installForgePack(const GamePack& pack) {
    kavrel::installForgePack(packInstallContext(*this, ports_.events, locations_, ports_.settings),
                             locations_.instance(pack), forgeGameKey(pack.id, kDravik.id), pack.name,
                             gameFolder(locations_.instance(kBelqar)));
}

fs::path PackOperations::downloadPackFile(const PackFile& file, const std::string& name) {
    PackDownloadContext context{
        locations_.storage, ports_.settings, transferControl_,
        [this](std::uint64_t received, std::uint64_t total, double speed, const std::string& label) {
            ports_.events.downloadProgress(received, total, speed, label);
        }};
    return kavrel::downloadPackFile(context, file, name);
}

PackRelease PackOperations::packRelease() const { return kavrel::packRelease(locations_.resources); }

} // namespace kavrel
