#include "app/launcher.h"
#include "base/settings.h"
#include "core/errors.h"
#include "packs/pack_release.h"
#include "packs/patch_assembly.h"
#include "runtime/metadata.h"
#include "services/game_auth.h"
#include "support/fake_host.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace kavrel;

namespace {

template <typename Throw>
std::exception_ptr caught(Throw&& thrower) {
    try {
        thrower();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

struct Case {
    const char* name;
    std::exception_ptr error;
    std::string shown;
};

std::vector<Case> cases() {
    Settings settings;
    return {
        {"metadata", std::make_exception_ptr(MetadataError("minecraft.json: \"libraries\" is missing")), kMalformedData},
        {"pack manifest", std::make_exception_ptr(PackManifestError("Runtime/pack.json: not valid JSON")), kMalformedData},
        {"patch descriptor", caught([] { DravikPatch::decode("{", "dravik-patch.json"); }), kMalformedData},
        {"service reply", std::make_exception_ptr(DecodingError("The credential reply could not be read")), kMalformedData},
        {"settings", caught([&] { settings.applyOverride(R"({"noSuchSetting": 1})"); }), kMalformedData},
        {"nlohmann parse", caught([] { Json parsed = Json::parse("{not json"); }), kMalformedData},
        {"nlohmann type", caught([] { (void)Json::parse("[1]").at(0).get<std::string>(); }), kMalformedData},
        {"crypto", std::make_exception_ptr(InternalError("random generator failed")), kUnknownError},
        // The others keep their own texts.
        {"launcher", std::make_exception_ptr(LauncherError("Подключи диск с игрой.")), "Подключи диск с игрой."},
        {"platform", std::make_exception_ptr(PlatformError(ENOENT, "No such file or directory: /x")),
         "No such file or directory: /x"},
        {"service code", std::make_exception_ptr(GameAuthError("unavailable")), gameAuthMessage("unavailable")},
    };
}

} // namespace

TEST(ErrorText, DecodeErrorsReachThePlayerAsOneRussianSentence) {
    for (const Case& c : cases()) {
        ASSERT_TRUE(c.error) << c.name;
        EXPECT_EQ(errorText(c.error), c.shown) << c.name;
    }
}

TEST(ErrorText, TheEnglishDetailStaysInWhat) {
    try {
        DravikPatch::decode("[]", "dravik-patch.json");
        FAIL() << "no error";
    } catch (const DecodeError& error) {
        EXPECT_EQ(std::string(error.what()), "dravik-patch.json: not a JSON object");
    }
}

TEST(ErrorText, AReportedDecodeErrorShowsTheSentenceOnThePage) {
    test::TempDir home;
    test::FakeHost host;
    Launcher launcher(home.path(), home / "resources", host, Settings{});
    launcher.report(std::make_exception_ptr(PackManifestError("Runtime/pack.json: \"archive\" is missing")));
    ASSERT_FALSE(host.eventsOf("error").empty());
    EXPECT_EQ(host.eventsOf("error")[0]["message"], kMalformedData);
}
