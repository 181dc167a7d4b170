/*
 * Tests three helpers that depend on the system: reading links, looking up places and naming the
 * hardware. Links are made in a temporary folder, and messages are checked through captured output
 * or a captured log. The place lookups are expected to fail softly, with a logged message and an
 * empty or partial result.
 */
#include <gtest/gtest.h>

#include "Core/LinkResolver/LinkResolver.h"
#include "CoreLogCapture.h"
#include "TestTempDir.h"

using namespace Core;
namespace fs = std::filesystem;

TEST(LinkResolver, SymlinksFilesAndMissingPaths) {
    CoreTest::TempDir dir;
    // The target does not exist, yet the link resolves. Its text is returned as stored, still
    // relative to the link's folder.
    fs::create_symlink("missing/target.jpg", dir.path() / "dangling");
    auto info = LinkResolver::resolve((dir.path() / "dangling").string());
    EXPECT_EQ(info,
              (LinkResolver::LinkInfo{"missing/target.jpg", LinkResolver::LinkType::symlink, std::nullopt}));
    auto file = dir.write("plain.jpg", "x");
    // A plain file gives the default LinkInfo.
    EXPECT_EQ(LinkResolver::resolve(file.string()), LinkResolver::LinkInfo{});
    EXPECT_EQ(LinkResolver::linkType((dir.path() / "nothing").string()), LinkResolver::LinkType::notALink);

    testing::internal::CaptureStdout();
    EXPECT_EQ(LinkResolver::symlinkDestination(file.string()), std::nullopt);
    auto alias = LinkResolver::aliasDestination(file.string());
    // Ends the capture before the checks, so that their own failure messages are printed normally.
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(alias.first);
    EXPECT_FALSE(alias.second);
    EXPECT_NE(out.find("Error reading symlink: "), std::string::npos);
    EXPECT_NE(out.find("Error reading alias: "), std::string::npos);
}

TEST(LocationSearch, WithoutMapServices) {
    CoreTest::CoreLogCapture capture;
    EXPECT_TRUE(LocationSearch::search("").empty());
    EXPECT_TRUE(capture.contains("LocationSearch | Error in searching location '': "));
    // The line ends with the space after the colon, so no reason follows it.
    EXPECT_EQ(capture.lines().back().text.back(), ' ');
    // The coordinates come back unchanged, just without an address.
    auto item = LocationSearch::getMapItem(10.5, -30.25);
    EXPECT_EQ(item.latitude, 10.5);
    EXPECT_EQ(item.longitude, -30.25);
    EXPECT_FALSE(item.address);
    EXPECT_TRUE(capture.contains("LocationSearch can't reverse geocode because of "));
}

TEST(Machine, HardwareName) {
    auto name = Machine::hardwareName();
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
    // Only the exact name "arm64" counts; "aarch64", as Linux reports it, does not.
    EXPECT_EQ(Machine::isAppleSilicon(), *name == "arm64");
}
