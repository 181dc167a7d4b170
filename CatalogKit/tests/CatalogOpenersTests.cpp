#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/Opener/CatalogOpeners.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

std::optional<CatalogOpenError::Code> failure(CatalogOpener& opener, const std::vector<std::string>& ids) {
    std::optional<CatalogOpenError::Code> code;
    bool called = false;
    opener.openVersions(ids, std::nullopt, nullptr, [&](const CatalogOpenResult& result) {
        called = true;
        if (auto* error = std::get_if<CatalogOpenError>(&result))
            code = error->code();
    });
    EXPECT_TRUE(called);
    return code;
}

} // namespace

TEST(CatalogOpenerFactory, PicksTheOpenerByKind) {
    QuilloTest::TempDir dir("openers");
    struct Case {
        std::string relative;
        bool folder;
        std::optional<std::string> expected; // kind name of the opener; none: no opener
        std::optional<CatalogError::Code> error;
    };
    const std::vector<Case> cases{
        {"Photos.lrcat", false, "Lightroom Classic", std::nullopt},
        {"Photos.LRCAT", false, std::nullopt, CatalogError::Code::unsupportedCatalogType},
        {"Old.luminar", false, CatalogType::luminar4().name(), std::nullopt},
        {"IMG_1.jpg", false, "File System", std::nullopt},
        {"notes.txt", false, std::nullopt, CatalogError::Code::unsupportedCatalogType},
        {"Shoot.cosessiondb", false, CatalogType::captureOneSession().name(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        auto path = dir.write(c.relative, "x");
        try {
            auto opener = CatalogOpenerFactory::opener(path.string());
            ASSERT_FALSE(c.error);
            if (!c.expected) {
                EXPECT_FALSE(opener);
                continue;
            }
            ASSERT_TRUE(opener);
            EXPECT_EQ(opener->catalogType().name(), *c.expected);
        } catch (const CatalogError& e) {
            ASSERT_TRUE(c.error);
            EXPECT_EQ(e.code(), *c.error);
        }
    }
}

TEST(CatalogOpenerFactory, ASessionFolderAndAMissingPath) {
    QuilloTest::TempDir dir("openers");
    dir.write("Shoot.anything/Shoot.cosessiondb", "x");
    auto opener = CatalogOpenerFactory::opener((dir / "Shoot.anything").string());
    ASSERT_TRUE(opener);
    EXPECT_EQ(opener->catalogType(), CatalogType::captureOneSession());
    EXPECT_TRUE(opener->isCaptureOneOpener());
    EXPECT_FALSE(opener->isCaptureOneCatalogOpener());
    try {
        CatalogOpenerFactory::opener((dir / "none.lrcat").string());
        ADD_FAILURE();
    } catch (const CatalogError& e) {
        EXPECT_EQ(e.code(), CatalogError::Code::cannotLoad);
        EXPECT_EQ(e.payload(), "No file at specified path.");
    }
}

TEST(CatalogOpeners, OpeningReportsWhatThisSystemCannotDo) {
    QuilloTest::TempDir dir("openers");
    auto file = dir.write("a.jpg", "x").string();
    const std::vector<std::shared_ptr<CatalogOpener>> openers{
        std::make_shared<LightroomCatalogOpener>(file), std::make_shared<ApertureCatalogOpener>(file),
        std::make_shared<FSCatalogOpener>(file),         std::make_shared<LuminarNeoCatalogOpener>(file),
        std::make_shared<Luminar4CatalogOpener>(file),   std::make_shared<LuminarAICatalogOpener>(file),
        std::make_shared<NewApplePhotosCatalogOpener>(file), std::make_shared<CaptureOneCatalogOpener>(file),
        std::make_shared<CaptureOneSessionOpener>(file)};
    for (const auto& opener : openers) {
        SCOPED_TRACE(opener->catalogType().name());
        EXPECT_EQ(failure(*opener, {}), CatalogOpenError::Code::failedToFindVersionForOpening);
        // No application is known to this machine's workspace.
        EXPECT_EQ(failure(*opener, {"v1", "v2"}), CatalogOpenError::Code::targetAppIsNotInstalled);
    }
    EXPECT_TRUE(ApertureCatalogOpener(file).isCatalogOpenInApp());
    EXPECT_FALSE(LightroomCatalogOpener(file).isCatalogOpenInApp());
    EXPECT_FALSE(LightroomCatalogOpener::make((dir / "missing.lrcat").string()));
}

TEST(CatalogOpeners, ActionStatusDescriptions) {
    EXPECT_EQ(CatalogOpenerActionStatus::ok().description(), "OK (error = -)");
    EXPECT_EQ(CatalogOpenerActionStatus::appIsAlreadyOpen().description(), "AppIsAlreadyOpen (error = -)");
    auto error = CatalogOpenerActionStatus::error("boom");
    EXPECT_EQ(error.description(), "Error (error = boom)");
    EXPECT_EQ(error.errorDescription(), "boom");
    EXPECT_FALSE(CatalogOpenerActionStatus::ok().errorDescription());
}

TEST(CatalogOpeners, OpenContextOfACatalogWithoutReaderIsNone) {
    QuilloTest::TempDir dir("openers");
    auto file = dir.write("Photos.lrcat", "x").string();
    EXPECT_FALSE(openContext(file, "v1"));
    EXPECT_FALSE(openContext((dir / "missing.lrcat").string(), std::vector<std::string>{"v1"}));
}
