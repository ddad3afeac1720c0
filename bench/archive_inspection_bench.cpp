// Pack archive inspection of a 30,000-entry archive against its baseline in the same run: the three
// unzip listings the inspection reads, run alone. What the inspection adds on top of them (parsing,
// name checks, the case- and normalisation-insensitive keys) must stay within half their time.
//
// Usage: kavrel-bench-archive-inspection --data FOLDER [--rounds N]
#include "bench_support.h"
#include "platform/process_runner.h"
#include "core/fs.h"
#include "packs/archive_inspection.h"
#include "support/zip_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

using namespace kavrel;
using bench::Clock;
using bench::median;
using bench::seconds;
using bench::statusField;

namespace {

constexpr double kGoal = 1.5;

// An instance as packs have them: a folder per kind of content, plain ASCII jar names, Cyrillic
// configuration files and accented asset names (which take ICU's slower paths), 30,000 entries in all.
std::vector<test::ZipEntry> instance() {
    std::vector<test::ZipEntry> entries = {
        {"Pack/", "", 0, 040755},
        {"Pack/mmc-pack.json", "{}"},
        {"Pack/instance.cfg", "InstanceType=OneSix\n"},
        {"Pack/.minecraft/", "", 0, 040755},
        {"Pack/.minecraft/mods/", "", 0, 040755},
        {"Pack/.minecraft/config/", "", 0, 040755},
        {"Pack/.minecraft/resourcepacks/", "", 0, 040755},
    };
    char name[128];
    for (size_t i = 0; entries.size() < kMaxArchiveEntries; ++i) {
        switch (i % 3) {
        case 0:
            std::snprintf(name, sizeof name, "Pack/.minecraft/mods/mod-%05zu-1.20.1.jar", i);
            break;
        case 1:
            std::snprintf(name, sizeof name, "Pack/.minecraft/config/Настройки-%05zu.toml", i);
            break;
        default:
            std::snprintf(name, sizeof name, "Pack/.minecraft/resourcepacks/Текстуры/%02zu/Été-%05zu.png",
                          i % 100, i);
            break;
        }
        entries.push_back({name, ""});
    }
    return entries;
}

void listings(const fs::path& archive) {
    run("/usr/bin/unzip", {"-Z", "-t", archive.string()});
    run("/usr/bin/unzip", {"-Z", "-l", archive.string()});
    run("/usr/bin/unzip", {"-Z1", archive.string()});
}

template <typename Work> double timed(Work&& work) {
    Clock::time_point start = Clock::now();
    work();
    return seconds(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv) {
    fs::path data;
    int rounds = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--data") == 0)
            data = argv[i + 1];
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (data.empty()) {
        std::cerr << "usage: kavrel-bench-archive-inspection --data FOLDER [--rounds N]\n";
        return 2;
    }
    try {
        fs::path archive = data / "pack.zip";
        test::writeZip(archive, instance());
        // A refused archive would stop early and flatter the inspection.
        if (inspect(archive) != "Pack") throw std::runtime_error("the benchmark archive was not accepted");

        std::vector<double> baseline, inspection;
        for (int round = 0; round < rounds; ++round) {
            // Alternate the order so neither side always runs on a warmer cache.
            if (round % 2) inspection.push_back(timed([&] { inspect(archive); }));
            baseline.push_back(timed([&] { listings(archive); }));
            if (round % 2 == 0) inspection.push_back(timed([&] { inspect(archive); }));
        }
        double base = median(baseline);
        double inspected = median(inspection);
        double ratio = inspected / base;
        std::printf("archive: %zu entries, %.1f MB\n", kMaxArchiveEntries,
                    static_cast<double>(fs::file_size(archive)) / 1e6);
        std::printf("three unzip listings alone: %.1f ms (median of %d)\n", base * 1e3, rounds);
        std::printf("inspect:                    %.1f ms (median of %d)\n", inspected * 1e3, rounds);
        std::printf("ratio: %.3f (goal <= %.1f) %s\n", ratio, kGoal, ratio <= kGoal ? "met" : "NOT MET");
        return ratio <= kGoal ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "benchmark failed: " << error.what() << "\n";
        return 2;
    }
}
