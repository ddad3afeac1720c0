// The page names its actions in one list (resources/Web/shell/actions.js); the core's parser has
// its own table. A name only the page knows is dropped without a word; a name only the core knows
// is a feature the page cannot reach. Both directions are checked against the shipped file.
#include "bridge/page_actions.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace kavrel;

namespace {

// The quoted names inside `export const ACTIONS = [ ... ];`, in order.
std::vector<std::string> actionsListed(const std::string& source) {
    static const std::regex list(R"(export\s+const\s+ACTIONS\s*=\s*\[([^\]]*)\])");
    static const std::regex quoted(R"re("([^"\\]*)")re");
    std::smatch found;
    if (!std::regex_search(source, found, list)) return {};
    std::string body = found[1];
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), quoted); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> missingFrom(const std::vector<std::string>& names,
                                     const std::vector<std::string>& other) {
    std::set<std::string> have(other.begin(), other.end());
    std::vector<std::string> missing;
    for (const auto& name : names)
        if (!have.count(name)) missing.push_back(name);
    return missing;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

} // namespace

TEST(PageActionNames, ThePageListsExactlyTheActionsTheCoreParses) {
    auto file = test::sourceDir() / "resources/Web/shell/actions.js";
    auto page = actionsListed(readAll(file));
    ASSERT_FALSE(page.empty()) << "no ACTIONS list found in " << file;
    auto core = pageActionNames();

    EXPECT_EQ(missingFrom(page, core), std::vector<std::string>{})
        << "the page lists actions the core drops: " << joined(missingFrom(page, core));
    EXPECT_EQ(missingFrom(core, page), std::vector<std::string>{})
        << "the core parses actions the page cannot send: " << joined(missingFrom(core, page));

    std::set<std::string> distinct(page.begin(), page.end());
    EXPECT_EQ(distinct.size(), page.size()) << "a name is listed twice";
}

TEST(PageActionNames, EveryNameReachesItsRowOfTheParser) {
    // A name in the list must be a row the parser dispatches on, not merely a string it returns.
    for (const auto& name : pageActionNames()) {
        Json body = Json::object({{"action", name}});
        // Rows with their own checks accept these fields; the rest ignore them.
        body["id"] = "belqar";
        body["nick"] = "Player_01";
        body["amount"] = 100;
        body["method"] = "card";
        body["text"] = "x";
        body["asset"] = "a";
        body["project"] = "";
        body["json"] = R"({"format":"KV-Play-2"})";
        EXPECT_TRUE(parsePageAction(body, MessageOrigin{true, true, true}).has_value()) << name;
    }
    EXPECT_FALSE(
        parsePageAction(Json::object({{"action", "no-such-action"}}), MessageOrigin{true, true, true}));
}

TEST(PageActionNames, TheListIsReadFromTheModuleAsWritten) {
    // The reader must not pick up names outside the list or stop at the first line.
    std::string source = R"(// "not-an-action" in a comment
export const ACTIONS = [
  "ready",
  "play", "copy-text",
];
const other = ["elsewhere"];
)";
    EXPECT_EQ(actionsListed(source), (std::vector<std::string>{"ready", "play", "copy-text"}));
    EXPECT_TRUE(actionsListed("const ACTIONS = 5;").empty());
}
