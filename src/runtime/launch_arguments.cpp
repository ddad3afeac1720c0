#include "runtime/launch_arguments.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "core/text.h"
#include "services/game_auth.h"

namespace kavrel {

namespace {

// The memory a Mac of this size can spare for the game.
constexpr std::uint64_t kLargeMemory = 7'000'000'000;

constexpr const char* kLeasePattern = "^[A-Za-z0-9_-]{60,160}\\.[A-Za-z0-9_-]{86}$";

std::string dockName(PackKind pack) {
    switch (pack) {
    case PackKind::belqar:
        return "-Xdock:name=Kavrel Games | Belqar";
    case PackKind::pelkm:
        return "-Xdock:name=Kavrel Games | PELK M";
    case PackKind::dravik:
        return "-Xdock:name=Kavrel Games | Dravik";
    case PackKind::plain:
        break;
    }
    return "-Xdock:name=Kavrel Games · Minecraft";
}

std::string classPath(const LaunchInputs& inputs) {
    const std::string libraries = (inputs.runtime / "libraries").string();
    std::string joined;
    auto append = [&joined](const std::string& entry) {
        if (!joined.empty()) joined += ':';
        joined += entry;
    };
    for (const auto& path : inputs.classPath)
        append(libraries + "/" + path);
    if (!inputs.forge) append((inputs.runtime / "versions/1.20.1/1.20.1.jar").string());
    return joined;
}

} // namespace

const std::string& checkedModLease(const std::optional<GameCredential>& credential) {
    if (!credential || !credential->modLease || !wholeMatch(kLeasePattern, *credential->modLease))
        throw LauncherError(kModLeaseRefused);
    return *credential->modLease;
}

std::string offlineUUID(std::string_view nickname) {
    std::string bytes = md5Raw("OfflinePlayer:" + std::string(nickname));
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0f) | 0x30);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3f) | 0x80);
    return toHex(bytes);
}

std::vector<std::string> launchArguments(const LaunchInputs& inputs) {
    const auto& credential = inputs.credential;
    const fs::path shipped = inputs.resources / "Runtime";
    std::vector<std::string> list;
    auto add = [&list](std::string argument) { list.push_back(std::move(argument)); };

    add("-XstartOnFirstThread");
    add(inputs.physicalMemory < kLargeMemory ? "-Xmx2048m" : "-Xmx3328m");
    add("-Dfile.encoding=UTF-8");
    add(dockName(inputs.pack));
    if (inputs.forge)
        for (const auto& argument : inputs.forge->jvmArguments)
            add(argument);

    switch (inputs.pack) {
    case PackKind::belqar:
        add("-Dkavrelgames.modLease=" + checkedModLease(credential));
        add("-Xdock:icon=" + (shipped / "Orvanta-Order.icns").string());
        add("-javaagent:" + (inputs.game / "orvanta-startup.jar").string());
        add("-Dkavrelgames.activityFile=" + inputs.activityLedger.string());
        break;
    case PackKind::pelkm:
        add("-Xdock:icon=" + (shipped / ("PELKM" + std::to_string(inputs.style) + ".icns")).string());
        break;
    case PackKind::dravik:
        add("-javaagent:" + (inputs.game / "dravik-startup.jar").string());
        add("-Xdock:icon=" + (shipped / "Dravik.icns").string());
        break;
    case PackKind::plain:
        break;
    }

    // The main pack has already required a credential through its lease.
    if (!credential && (inputs.pack == PackKind::pelkm || inputs.pack == PackKind::dravik))
        throw GameAuthError("signin_required");
    if (credential) {
        add("-Dminecraft.api.auth.host=" + inputs.minecraftAuthOrigin);
        add("-Dminecraft.api.account.host=" + inputs.minecraftAccountOrigin);
        add("-Dminecraft.api.session.host=" + inputs.authService);
        add("-Dminecraft.api.services.host=" + inputs.authService);
    }
    if (inputs.destination) add("-Dkavrelgames.destination=" + *inputs.destination);

    add("-cp");
    add(classPath(inputs));
    add(inputs.forge ? inputs.forge->mainClass : "net.minecraft.client.main.Main");

    add("--username");
    add(credential ? credential->name : inputs.nickname);
    add("--version");
    add("1.20.1");
    add("--gameDir");
    add(inputs.game.string());
    add("--assetsDir");
    add((inputs.runtime / "assets").string());
    add("--assetIndex");
    add(inputs.assetIndex);
    add("--uuid");
    add(credential ? credential->id : offlineUUID(inputs.nickname));
    add("--accessToken");
    add(credential ? credential->accessToken : "0");
    add("--userType");
    add(credential ? "msa" : "legacy");
    add("--versionType");
    add("release");
    add("--width");
    add(std::to_string(inputs.size.width));
    add("--height");
    add(std::to_string(inputs.size.height));
    if (inputs.forge)
        for (const auto& argument : inputs.forge->gameArguments)
            add(argument);
    return list;
}

} // namespace kavrel
