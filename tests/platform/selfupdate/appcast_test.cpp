#include "platform/selfupdate/appcast.h"
#include "platform/selfupdate/update_signature.h"
#include "platform/selfupdate/version_comparator.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(VersionComparison, OrdersVersionsAsTheFeedDoes) {
    struct Case {
        const char* older;
        const char* newer;
    };
    const Case cases[] = {
        {"1.0", "1.1"},     {"1.9", "1.10"},      {"1.0", "1.0.1"},   {"1.0b1", "1.0"},
        {"1.0a", "1.0b"},   {"1.0b9", "1.0b10"},  {"99", "100"},      {"1.0.0", "2"},
        {"1.0rc1", "1.0.1"}, {"1..1", "1.1"},     {"2.3", "10.0"},
    };
    for (const Case& c : cases) {
        EXPECT_LT(compareVersions(c.older, c.newer), 0) << c.older << " < " << c.newer;
        EXPECT_GT(compareVersions(c.newer, c.older), 0) << c.newer << " > " << c.older;
    }
    for (const char* same : {"1.0", "1.0.0b2", "", "007"}) EXPECT_EQ(compareVersions(same, same), 0) << same;
    EXPECT_EQ(compareVersions("1.01", "1.1"), 0) << "numbers compare by value";
}

TEST(Appcast, ReadsElementsAndEnclosureAttributesAndPicksTheNewestInstallable) {
    const char* feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <item><sparkle:version>150</sparkle:version><sparkle:shortVersionString>1.5 &amp; more</sparkle:shortVersionString>
      <enclosure url="https://u.example/150.tar.gz" length="1000" sparkle:edSignature="c2ln"/></item>
    <item><enclosure url="https://u.example/300.tar.gz" length="30" sparkle:version="300" sparkle:edSignature="c2ln"/></item>
    <item><sparkle:version>400</sparkle:version>
      <enclosure url="http://u.example/400.tar.gz" length="40" sparkle:edSignature="c2ln"/></item>
    <item><sparkle:version>500</sparkle:version><enclosure url="https://u.example/500.tar.gz" length="50"/></item>
    <item><sparkle:version>600</sparkle:version><enclosure url="https://u.example/600.tar.gz" sparkle:edSignature="x"/></item>
    <item><title>no enclosure</title><sparkle:version>700</sparkle:version></item>
  </channel>
</rss>)";
    auto items = parseAppcast(feed);
    ASSERT_EQ(items.size(), 4u) << "items without a length or an enclosure are dropped";
    EXPECT_EQ(items[0].versionString, "150");
    EXPECT_EQ(items[0].displayVersionString, "1.5 & more");
    EXPECT_EQ(items[0].length, 1000u);
    EXPECT_EQ(items[0].edSignature, "c2ln");
    EXPECT_EQ(items[1].displayVersionString, "300") << "the machine version stands in for a missing display one";

    // 400 is plain http and 500 unsigned: neither is offered.
    auto newest = newestUpdate(items, "100");
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->versionString, "300");
    EXPECT_FALSE(newestUpdate(items, "300"));
    EXPECT_FALSE(newestUpdate(items, "1000"));

    // What the release tool writes reads back the same.
    UpdateItem written{"210", "2.1 <beta>", "https://u.example/a?b=1&c=2", 123, "c2lnbg=="};
    auto back = parseAppcast(appcastXml("Kavrel Games", {appcastItemXml(written)}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].url, written.url);
    EXPECT_EQ(back[0].displayVersionString, written.displayVersionString);
    EXPECT_EQ(back[0].length, 123u);
    EXPECT_EQ(back[0].edSignature, written.edSignature);

    EXPECT_THROW(parseAppcast("<rss><channel><item></channel>"), AppcastError);
}

TEST(UpdateSignature, VerifiesOnlyTheSignedBytesWithTheMatchingKey) {
    test::TempDir dir;
    test::writeFile(dir / "archive", std::string(100000, 'k'));
    test::writeFile(dir / "other", std::string(100000, 'k') + "!");
    test::writeFile(dir / "empty", "");
    auto key = generateUpdateSigningKey();
    auto stranger = generateUpdateSigningKey();
    std::string signature = signUpdate(key.privateKeyBase64, dir / "archive");
    EXPECT_EQ(updatePublicKey(key.privateKeyBase64), key.publicKeyBase64);

    EXPECT_TRUE(verifyUpdateSignature(key.publicKeyBase64, signature, dir / "archive"));
    EXPECT_FALSE(verifyUpdateSignature(key.publicKeyBase64, signature, dir / "other"));
    EXPECT_FALSE(verifyUpdateSignature(stranger.publicKeyBase64, signature, dir / "archive"));
    EXPECT_FALSE(verifyUpdateSignature(key.publicKeyBase64, signature, dir / "missing"));
    EXPECT_FALSE(verifyUpdateSignature(key.publicKeyBase64, "c2ln", dir / "archive")) << "too short";
    EXPECT_FALSE(verifyUpdateSignature("not base64!", signature, dir / "archive"));
    EXPECT_TRUE(verifyUpdateSignature(key.publicKeyBase64, signUpdate(key.privateKeyBase64, dir / "empty"), dir / "empty"));
}
