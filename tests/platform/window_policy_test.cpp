#include "platform/window_policy.h"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(DragStrip, OnlyTheStripLeftOfThePageButtonsBelongsToTheWindow) {
    struct Case {
        double x, yFromTop;
        bool updateControl;
        int clicks;
        StripPress expected;
    };
    const double width = 1280; // the page's buttons start at 1160
    const Case cases[] = {
        {100, 15, false, 1, StripPress::drag},     {100, 15, true, 1, StripPress::passOn},
        {300, 15, false, 1, StripPress::drag},     {300, 15, true, 1, StripPress::drag},
        {284.9, 15, true, 1, StripPress::passOn},  {285, 15, true, 1, StripPress::drag},
        {1159.9, 15, false, 1, StripPress::drag},  {1160, 15, false, 1, StripPress::passOn},
        {1250, 15, false, 2, StripPress::passOn},  {500, 33.9, false, 1, StripPress::drag},
        {500, 34, false, 1, StripPress::passOn},   {500, 400, false, 2, StripPress::passOn},
        {500, 15, false, 2, StripPress::zoom},     {500, 15, false, 3, StripPress::drag},
        {100, 15, true, 2, StripPress::passOn},    {300, 15, true, 2, StripPress::zoom},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stripPress(c.x, c.yFromTop, width, c.updateControl, c.clicks), c.expected)
            << "x " << c.x << " y " << c.yFromTop << " control " << c.updateControl << " clicks " << c.clicks;
    // The exclusion follows the window's width, at the minimum size too.
    EXPECT_EQ(stripPress(719, 10, 840, false, 1), StripPress::drag);
    EXPECT_EQ(stripPress(720, 10, 840, false, 1), StripPress::passOn);
}

TEST(OwnPage, OnlyTheSameFileNormalisedIsTheOwnPage) {
    const fs::path page = "/opt/Kavrel Games/resources/Web/index.html";
    struct Case {
        const char* url;
        bool own;
    };
    const Case cases[] = {
        {"file:///opt/Kavrel%20Games/resources/Web/index.html", true},
        {"file:///opt/Kavrel%20Games/resources/Web/index.html#screen-desk", true},
        {"file://localhost/opt/Kavrel%20Games/resources/Web/index.html", true},
        {"file:///opt/Kavrel%20Games/resources/Web/../Web/./index.html", true},
        {"FILE:///opt/Kavrel%20Games/resources/Web/index.html", true},
        {"file:///opt/Kavrel%20Games/resources/Web/other.html", false},
        {"file:///opt/Kavrel Games/resources/Web/index.html/", false},
        {"file://evil.example/opt/Kavrel%20Games/resources/Web/index.html", false},
        {"https://kavrel.games/opt/Kavrel%20Games/resources/Web/index.html", false},
        {"file:///opt/Kavrel%20Games/resources/Web/index.html%00.png", false},
        {"file:///opt/Kavrel%2", false},
        {"about:blank", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isOwnPage(c.url, page), c.own) << c.url;
    // The page's own address, as the host loads it, is the own page (Cyrillic and spaces included).
    const fs::path cyrillic = "/home/игрок/Kavrel Games/resources/Web/index.html";
    EXPECT_TRUE(isOwnPage(fileUrl(cyrillic), cyrillic));
    EXPECT_FALSE(isOwnPage(fileUrl(cyrillic), page));
}

TEST(FileKinds, EachKindGetsItsFilterAndOnlyJarsMayBeSeveral) {
    auto audio = fileChooserFilter("audio", true);
    EXPECT_EQ(audio.mimeTypes, std::vector<std::string>{"audio/*"});
    EXPECT_FALSE(audio.allowMultiple);

    auto json = fileChooserFilter("json", true);
    EXPECT_EQ(json.patterns, (std::vector<std::string>{"*.json", "*.mrpack"}));
    EXPECT_FALSE(json.allowMultiple);

    EXPECT_EQ(fileChooserFilter("jar", false).patterns, std::vector<std::string>{"*.jar"});
    EXPECT_FALSE(fileChooserFilter("jar", false).allowMultiple);
    EXPECT_TRUE(fileChooserFilter("jar", true).allowMultiple);

    for (const char* other : {"image", "", "JAR", "exe"}) {
        auto pictures = fileChooserFilter(other, true);
        EXPECT_EQ(pictures.mimeTypes, (std::vector<std::string>{"image/png", "image/jpeg", "image/webp"})) << other;
        EXPECT_FALSE(pictures.allowMultiple) << other;
    }
}

TEST(HostFont, TheDesktopsFamilyBecomesOneQuotedCssString) {
    struct Case {
        std::string family;
        std::optional<std::string> sheet;
    };
    const std::vector<Case> cases{
        {"Sans", R"(:root { --host-font: "Sans", sans-serif; })"},
        {"  Noto Sans  ", R"(:root { --host-font: "Noto Sans", sans-serif; })"},
        // A quote or a backslash in the name can neither end the string nor start an escape.
        {R"(Evil"; } body { display: none)", R"(:root { --host-font: "Evil\"; } body { display: none", sans-serif; })"},
        {R"(Back\Slash)", R"(:root { --host-font: "Back\\Slash", sans-serif; })"},
        {"Шрифт", R"(:root { --host-font: "Шрифт", sans-serif; })"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"Line\nBreak", std::nullopt},
        {std::string("Nul\0Byte", 8), std::nullopt},
        {std::string(201, 'a'), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(hostFontStyleSheet(c.family), c.sheet) << c.family;
}

// Pickers whose kind the page does not name: the input's own types decide.
TEST(FileKinds, WhereThePageNamesNoKindTheInputsOwnTypesDecide) {
    using Types = std::vector<std::string>;
    const Types pictures{"*.png", "*.jpg", "*.jpeg", "*.webp"};
    struct Case {
        Types accepted;
        bool multiple;
        Types patterns;
        bool allowMultiple;
    } cases[] = {
        {{"video/mp4", "video/webm"}, true, {"*.mp4", "*.webm"}, false},
        {{"application/java-archive"}, true, {"*.jar"}, true},
        {{"application/java-archive"}, false, {"*.jar"}, false},
        {{"application/json"}, true, {"*.json", "*.mrpack"}, false},
        {{}, false, pictures, false},
        {{"video/mp4", "image/png"}, false, pictures, false},
        {{"image/png"}, false, pictures, false},
        {{"videos"}, false, pictures, false},
    };
    for (const auto& c : cases) {
        auto filter = fileChooserFilter("image", c.multiple, c.accepted);
        std::string accepted = c.accepted.empty() ? "-" : c.accepted.front();
        EXPECT_EQ(filter.patterns, c.patterns) << accepted;
        EXPECT_EQ(filter.allowMultiple, c.allowMultiple) << accepted;
    }
    EXPECT_EQ(fileChooserFilter("image", false, {"video/mp4"}).mimeTypes, (Types{"video/mp4", "video/webm"}));
    // A kind the page names wins over the input's types.
    EXPECT_EQ(fileChooserFilter("jar", false, {"video/mp4"}).patterns, Types{"*.jar"});
    EXPECT_EQ(fileChooserFilter("audio", false, {"application/json"}).mimeTypes, Types{"audio/*"});
}
