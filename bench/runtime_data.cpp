#include "runtime_data.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace kavrel::bench {

namespace {

std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The real 1.20.1 index by size band: most objects are sounds and textures of 4–64 KB, while a few
// dozen music files carry more than half of the bytes.
struct Band {
    size_t count;
    std::uint64_t low, high;
};
constexpr Band kAssetBands[] = {
    {20, 100, 4096},        {1348, 4096, 16384},    {1739, 16384, 65536},      {215, 65536, 262144},
    {208, 262144, 1 << 20}, {37, 1 << 20, 4 << 20}, {31, 4 << 20, 18'200'000},
};
constexpr double kSyntheticAssetBytes = 650e6;

std::vector<std::uint64_t> syntheticAssets() {
    std::uint64_t state = 1201;
    std::vector<double> sizes;
    for (const auto& band : kAssetBands) {
        for (size_t k = 0; k < band.count; ++k) {
            double unit = static_cast<double>(splitmix(state) >> 11) / 9007199254740992.0;
            sizes.push_back(
                std::exp(std::log(double(band.low)) + unit * std::log(double(band.high) / double(band.low))));
        }
    }
    double total = 0;
    for (double size : sizes)
        total += size;
    std::vector<std::uint64_t> scaled;
    for (double size : sizes)
        scaled.push_back(std::max<std::uint64_t>(1, std::llround(size * kSyntheticAssetBytes / total)));
    return scaled;
}

void writeAll(int fd, const char* data, size_t size, const fs::path& path) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) throwErrno(path.string());
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Writes `size` pseudo-random bytes seeded by `seed` and answers their SHA-1.
std::string writeContent(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) throwErrno(path.string());
    Hasher hasher(HashKind::sha1);
    constexpr size_t kBlock = 1 << 20;
    std::unique_ptr<std::uint64_t[]> block(new std::uint64_t[kBlock / 8]);
    std::uint64_t state = seed * 0x2545f4914f6cdd1dULL + 7;
    for (std::uint64_t done = 0; done < size;) {
        size_t piece = static_cast<size_t>(std::min<std::uint64_t>(kBlock, size - done));
        for (size_t w = 0; w < (piece + 7) / 8; ++w)
            block[w] = splitmix(state);
        auto* bytes = reinterpret_cast<const char*>(block.get());
        hasher.update(bytes, piece);
        writeAll(fd.get(), bytes, piece, path);
        done += piece;
    }
    return hasher.finishHex();
}

} // namespace

RuntimeShape loadShape(const std::optional<fs::path>& assetIndex, const std::optional<fs::path>& resources) {
    RuntimeShape shape;
    if (assetIndex) {
        for (const auto& [name, object] : decodeAssetIndex(readFileOrThrow(*assetIndex)).objects)
            shape.assets.push_back(static_cast<std::uint64_t>(object.size));
        shape.assetSource = "sizes of " + assetIndex->filename().string();
    } else {
        shape.assets = syntheticAssets();
        shape.assetSource = "built-in size distribution";
    }

    if (resources) {
        auto minecraft = readComponent(*resources, "minecraft");
        auto lwjgl = readComponent(*resources, "lwjgl");
        for (const auto* document : {&minecraft, &lwjgl})
            for (const auto& library : document->libraries)
                if (library.downloads.artifact && library.downloads.artifact->size)
                    shape.libraries.emplace_back(library.path(), *library.downloads.artifact->size);
        if (minecraft.mainJar && minecraft.mainJar->downloads.artifact)
            shape.clientJar =
                static_cast<std::uint64_t>(minecraft.mainJar->downloads.artifact->size.value_or(0));
        shape.librarySource = "sizes of the shipped minecraft.json and lwjgl.json";
    }
    if (shape.libraries.empty()) {
        std::uint64_t state = 60;
        for (int k = 0; k < 60; ++k) {
            auto size = 8192 + splitmix(state) % 2'000'000;
            shape.libraries.emplace_back("org/kavrel/bench/lib" + std::to_string(k) + "/1.0/lib" +
                                             std::to_string(k) + "-1.0.jar",
                                         size);
        }
        shape.librarySource = "synthetic sizes";
    }
    if (shape.clientJar == 0) shape.clientJar = 23'000'000;
    return shape;
}

std::vector<RuntimeFile> writeRuntime(const fs::path& runtime, const RuntimeShape& shape) {
    std::vector<RuntimeFile> files;
    for (const auto& size : shape.assets)
        files.push_back({kAssetStore, "", "", size, ""});
    for (const auto& [path, size] : shape.libraries)
        files.push_back({kLibraryStore, "/" + path, "libraries/" + path, size, ""});
    files.push_back({kClientStore, "", "versions/1.20.1/1.20.1.jar", shape.clientJar, ""});
    createFolders(runtime);

    std::atomic<size_t> cursor{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        for (size_t index; (index = cursor++) < files.size();) {
            try {
                RuntimeFile& file = files[index];
                fs::path temp = runtime / (".bench-" + std::to_string(index));
                file.sha1 = writeContent(temp, file.size, index + 1);
                if (file.host == kAssetStore) {
                    file.urlPath = "/" + file.sha1.substr(0, 2) + "/" + file.sha1;
                    file.target = "assets/objects" + file.urlPath;
                } else if (file.host == kClientStore) {
                    file.urlPath = "/v1/objects/" + file.sha1 + "/client.jar";
                }
                createFolders((runtime / file.target).parent_path());
                fs::rename(temp, runtime / file.target);
            } catch (...) {
                std::lock_guard lock(failureLock);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < std::max(2u, std::thread::hardware_concurrency()); ++k)
        threads.emplace_back(work);
    for (auto& thread : threads)
        thread.join();
    if (failure) std::rethrow_exception(failure);
    return files;
}

std::vector<Download> planFor(const std::vector<RuntimeFile>& files,
                              const std::function<std::string(const std::string& host)>& origin) {
    std::vector<Download> plan;
    for (const auto& file : files)
        plan.push_back({{origin(file.host) + file.urlPath, file.sha1, static_cast<std::int64_t>(file.size)},
                        file.target,
                        std::nullopt});
    return plan;
}

} // namespace kavrel::bench
