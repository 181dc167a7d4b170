#include <gtest/gtest.h>

#include <fstream>

#include "CatalogKit/Catalogs/CatalogApplications.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;

namespace {

SemanticVersion v(std::uint64_t major, std::optional<std::uint64_t> minor = std::nullopt,
                  std::optional<std::uint64_t> patch = std::nullopt, std::optional<std::string> pre = std::nullopt,
                  std::optional<std::string> build = std::nullopt) {
    return SemanticVersion{major, minor, patch, std::move(pre), std::move(build)};
}

struct TestApp : CatalogApp {
    std::string name() const override { return "Test App"; }
    std::string bundleIdentifier() const override { return "com.example.test"; }
    SemanticVersion minimumVersion() const override { return v(1, 0, 0); }
    bool isReferenceVersion(const std::optional<SemanticVersion>&) const override { return false; }
    bool isSupported(const std::optional<SemanticVersion>&) const override { return false; }
};

} // namespace

TEST(CatalogApplications, LenientVersions) {
    struct Case {
        std::string text;
        std::optional<SemanticVersion> version;
    } cases[] = {{"5", v(5, 0, 0)},
                 {"1.2.3-beta", v(1, 2, 3, std::string("beta"))},
                 {"1.2-beta", v(1, 2, 0, std::string("beta"))},
                 {"14.4.0.135", v(14, 4, 0, std::string("135"))},
                 {"x1", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(lenientVersion(c.text), c.version) << c.text;
}

TEST(CatalogApplications, OrderingAndReferenceEquality) {
    EXPECT_TRUE(isOlder(v(5, 0, 5), v(5, 0, 6)));
    EXPECT_FALSE(isOlder(v(5, 0, 6), v(5, 0, 6)));
    EXPECT_TRUE(isOlder(v(1, 0, 0, std::string("beta")), v(1, 0, 0)));
    EXPECT_TRUE(isOlder(v(1, 0, 0, std::string("alpha.1")), v(1, 0, 0, std::string("alpha.beta"))));
    EXPECT_TRUE(isOlder(v(1, 0, 0, std::string("2")), v(1, 0, 0, std::string("11"))));
    EXPECT_TRUE(isReferenceEqual(v(11, 2), v(11, 2, 0, std::nullopt, std::string("b"))));

    const auto& lightroom = CatalogAppVersionBounds::lightroom();
    EXPECT_TRUE(lightroom.isReferenceVersion(v(9, 3, 0, std::nullopt, std::string("any"))));
    EXPECT_FALSE(lightroom.isReferenceVersion(v(9, 3, 1)));
    EXPECT_FALSE(lightroom.isSupported(v(5, 0, 5)));
    EXPECT_TRUE(lightroom.isSupported(v(5, 0, 6)));
    EXPECT_FALSE(lightroom.isSupported(std::nullopt));
    EXPECT_FALSE(lightroom.isReferenceVersion(std::nullopt));
    EXPECT_FALSE(CatalogAppVersionBounds::captureOne21().isReferenceVersion(v(14, 4, 0)));
    const auto& premiere = CatalogAppVersionBounds::premierePro();
    EXPECT_TRUE(premiere.isSupported(v(24, 1)));
    EXPECT_FALSE(premiere.isReferenceVersion(v(24, 1)));
    EXPECT_TRUE(premiere.isSupported(v(23, 6, 2)));
    EXPECT_TRUE(premiere.isReferenceVersion(v(23, 6, 2)));
}

TEST(CatalogApplications, InstallationAndInstalledVersion) {
    TestApp app;
    Platform::Workspace none(Platform::Workspace::ApplicationMap{}, nullptr);
    EXPECT_FALSE(CatalogAppOperations::isInstalled(app, none));
    EXPECT_FALSE(CatalogAppOperations::installedVersion(app, none));
    EXPECT_FALSE(CatalogAppOperations::isRunning(app, none));

    QuilloTest::TempDir dir;
    auto program = dir.write("bin/testapp", "#!/bin/sh\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    Platform::Workspace mapped(Platform::Workspace::ApplicationMap{{"com.example.test", program.string()}}, nullptr);
    EXPECT_TRUE(CatalogAppOperations::isInstalled(app, mapped));
    // A program here is a file, not a bundle with an information file: no version to read.
    EXPECT_FALSE(CatalogAppOperations::installedVersion(app, mapped));
}

TEST(CatalogApplications, PreferencesNeedTheTool) {
    TestApp app;
    EXPECT_ANY_THROW(CatalogAppOperations::readAppPreferences(app, "key", "/nonexistent/defaults"));
    EXPECT_THROW(CatalogAppOperations::readAppPreferences(app, "key", "true"), CatalogAppError);
}
