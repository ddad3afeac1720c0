// The desk inside the launcher: the page's "desk" action reaches it, the launcher's own flags and
// folders are the ones it uses, and a library move changes where the launcher finds its packs.
#include "app/launcher.h"
#include "platform/files.h"
#include "support/fake_host.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kavrel;
using namespace std::chrono_literals;

namespace {

struct DeskInLauncher : testing::Test {
    test::TempDir home;
    test::FakeHost host;
    std::unique_ptr<Launcher> launcher;
    fs::path storage = home / "Library/Application Support/Kavrel Games";

    void SetUp() override {
        // GIO's trash for the home volume is in the user's data folder: keep it inside the test.
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        launcher = std::make_unique<Launcher>(home.path(), home / "resources", host, Settings{});
        launcher->applicationDidFinishLaunching();
        send(R"({"action": "ready"})");
    }
    void send(const std::string& json) { launcher->didReceiveScriptMessage(Json::parse(json), true); }
    Json answer(std::int64_t rid) {
        auto find = [&]() -> std::optional<Json> {
            for (const auto& event : host.eventsOf("desk"))
                if (event.value("rid", -1) == rid) return event.at("result");
            return std::nullopt;
        };
        host.loop.runUntil([&] { return find().has_value(); }, 10s);
        EXPECT_TRUE(find()) << "no answer to " << rid;
        return find().value_or(Json());
    }
};

} // namespace

TEST_F(DeskInLauncher, DeskRequestsAreAnsweredAndTheLaunchersBusyFlagGuardsThem) {
    send(R"({"action": "desk", "op": "options", "rid": 4})");
    EXPECT_EQ(answer(4), (Json{{"lang", "ru_ru"}}));
    launcher->setBusy(true);
    send(R"({"action": "desk", "op": "load", "rid": 5})");
    EXPECT_EQ(answer(5), (Json{{"error", "Сначала закрой игру или дождись установки."}}));
}

TEST_F(DeskInLauncher, AMovedLibraryIsWhereTheLauncherLooksAndTheOldOneIsInTheTrash) {
    fs::path instance = storage / "Instances/kavrelgames-belqar";
    test::writeFile(instance / "mmc-pack.json", "{}");
    test::writeFile(instance / ".minecraft/options.txt", "fov:70\n");
    fs::create_directories(home / "Second disk");
    host.folderAnswer = home / "Second disk";
    size_t states = host.eventsOf("state").size();

    send(R"({"action": "desk", "op": "move", "rid": 1})");
    EXPECT_EQ(answer(1), true);
    fs::path library = fs::canonical(home / "Second disk") / "Kavrel Games Library";
    EXPECT_EQ(launcher->locations().instances(), library);
    EXPECT_EQ(launcher->locations().instance(kBelqar), library / "kavrelgames-belqar");
    EXPECT_FALSE(fs::exists(instance));
    EXPECT_EQ(readFile(home / "data/Trash/files/kavrelgames-belqar/.minecraft/options.txt"), "fov:70\n");
    EXPECT_FALSE(launcher->isBusy());
    EXPECT_GT(host.eventsOf("state").size(), states);

    send(R"({"action": "desk", "op": "options", "rid": 2})");
    EXPECT_EQ(answer(2), (Json{{"fov", "70"}}));
}
