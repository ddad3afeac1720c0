// The condensing tool against the public upstream documents, when they are beside the source tree.
#include "platform/process_runner.h"
#include "core/errors.h"
#include "platform/files.h"
#include "core/json.h"
#include "support/test_paths.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kavrel;

namespace {

const char* const kDocuments[] = {"minecraft.json", "lwjgl.json", "forge.json"};

class CondenseTool : public testing::Test {
  protected:
    void SetUp() override {
        upstream_ = test::sourceDir() / "../shared/data/upstream";
        if (!fs::is_directory(upstream_)) GTEST_SKIP() << "no upstream metadata beside the source tree";
    }

    // Runs the tool on the four upstream documents found in `folder`; throws when it fails.
    void condense(const fs::path& folder, const fs::path& output) {
        run((test::binaryDir() / "tools/metadata/kavrel-condense-metadata").string(),
            {"--minecraft", (folder / "mojang-1.20.1-e846101b.json").string(), "--forge-version",
             (folder / "forge-1.20.1-47.4.28-version.json").string(), "--forge-profile",
             (folder / "forge-1.20.1-47.4.28-install_profile.json").string(), "--forge-installer",
             (folder / "forge-1.20.1-47.4.28-installer_info.json").string(), "--output", output.string()});
    }

    fs::path upstream_;
};

} // namespace

TEST_F(CondenseTool, IsDeterministicAndMatchesTheShippedDocuments) {
    test::TempDir first, second;
    condense(upstream_, first.path());
    condense(upstream_, second.path());
    for (const char* name : kDocuments) {
        SCOPED_TRACE(name);
        std::string bytes = readFileOrThrow(first / name);
        EXPECT_EQ(bytes, readFileOrThrow(second / name));
        // The committed documents are the tool's output, not an edited copy.
        EXPECT_EQ(bytes, readFileOrThrow(test::sourceDir() / "resources/Runtime" / name));
    }
}

TEST_F(CondenseTool, RefusesUpstreamDocumentsItCannotCondenseFaithfully) {
    struct Case {
        const char* what;
        const char* file;
        std::function<void(Json&)> change;
    };
    auto libraryNamed = [](Json& document, const std::string& name) -> Json& {
        for (Json& library : document["libraries"])
            if (library["name"] == name) return library;
        throw std::runtime_error("no library " + name);
    };
    const Case cases[] = {
        {"a rule condition the launcher does not evaluate", "mojang-1.20.1-e846101b.json",
         [&](Json& d) {
             libraryNamed(d, "ca.weblite:java-objc-bridge:1.1")["rules"][0]["os"]["arch"] = "x86";
         }},
        {"an artifact path that is not the name's path", "mojang-1.20.1-e846101b.json",
         [&](Json& d) {
             libraryNamed(d, "org.joml:joml:1.10.5")["downloads"]["artifact"]["path"] = "org/joml/x.jar";
         }},
        {"an upper-case digest", "forge-1.20.1-47.4.28-version.json",
         [&](Json& d) { d["libraries"][0]["downloads"]["artifact"]["sha1"] = std::string(40, 'A'); }},
        {"a processor jar missing from the profile's libraries", "forge-1.20.1-47.4.28-install_profile.json",
         [&](Json& d) {
             Json& libraries = d["libraries"];
             for (auto it = libraries.begin(); it != libraries.end(); ++it)
                 if ((*it)["name"] == "net.minecraftforge:jarsplitter:1.1.4") {
                     libraries.erase(it);
                     break;
                 }
         }},
        {"no client mappings reference", "forge-1.20.1-47.4.28-install_profile.json",
         [&](Json& d) { d["data"].erase("MOJMAPS"); }},
        {"an installer digest that is not one", "forge-1.20.1-47.4.28-installer_info.json",
         [&](Json& d) { d["sha1hash"] = "585dd607"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir inputs;
        for (const auto& entry : fs::directory_iterator(upstream_))
            if (entry.path().extension() == ".json") {
                fs::path copy = inputs / entry.path().filename().string();
                fs::copy_file(entry.path(), copy);
                fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
            }
        Json document = Json::parse(readFileOrThrow(inputs / c.file));
        c.change(document);
        test::writeFile(inputs / c.file, document.dump());
        test::TempDir output;
        EXPECT_THROW(condense(inputs.path(), output.path()), LauncherError);
        for (const char* name : kDocuments)
            EXPECT_FALSE(fs::exists(output / name)) << name;
    }
}
