#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "CatalogKit/LocalizedTexts.h"
#include "CatalogKit/ModuleResourceBundle.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

fs::path makeBundle(const fs::path& place, const std::string& table = "{}") {
    auto bundle = place / kModuleResourceBundleName;
    fs::create_directories(bundle);
    std::ofstream(bundle / "Localizable.json") << table;
    return bundle;
}

TEST(ModuleResourceBundle, FirstPlaceWithTheBundleWins) {
    QuilloTest::TempDir dir;
    auto resources = dir.path() / "share" / "quillo";
    auto program = dir.path() / "bin";
    fs::create_directories(program);
    auto inResources = makeBundle(resources);
    makeBundle(program);
    EXPECT_EQ(resolveModuleResourceBundle({resources, dir.path() / "unit", program}), inResources);
    EXPECT_EQ(resolveModuleResourceBundle({dir.path() / "none", program}),
              program / kModuleResourceBundleName);
    EXPECT_EQ(resolveModuleResourceBundle({dir.path() / "none"}), std::nullopt);
    EXPECT_EQ(resolveModuleResourceBundle({}), std::nullopt);
    // A file of that name is no bundle.
    auto fileOnly = dir.path() / "file";
    fs::create_directories(fileOnly);
    std::ofstream(fileOnly / kModuleResourceBundleName) << "x";
    EXPECT_EQ(resolveModuleResourceBundle({fileOnly}), std::nullopt);
}

TEST(ModuleResourceBundleDeathTest, NoBundleStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QuilloTest::TempDir dir;
    EXPECT_DEATH(requireModuleResourceBundle({dir.path()}),
                 "unable to find bundle named TavikCatalogKit_TavikCatalogKit");
}

TEST(ModuleResourceBundle, TheProgramsBundleIsFoundOnceBesideIt) {
    auto candidates = moduleResourceBundleCandidates();
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].filename(), "quillo");
    EXPECT_EQ(candidates[0], candidates[1]); // the kit is linked into the program
    const auto& bundle = moduleResourceBundle();
    EXPECT_EQ(bundle.filename(), kModuleResourceBundleName);
    EXPECT_EQ(&moduleResourceBundle(), &bundle);
    EXPECT_EQ(catalogKitBundle().bundlePath(), bundle);
    EXPECT_EQ(localizedText("Converter.CopyingFiles", "Copying files %d/%d", "comment"),
              "Copying files %d/%d");
    EXPECT_EQ(localizedText("WBModel.NaturalGrey", "", "comment"), "Natural Grey");
    EXPECT_EQ(localizedText("No.Such.Key", "", "comment"), "No.Such.Key");
    EXPECT_EQ(localizedText("No.Such.Key", "Shown", "comment"), "Shown");
}

TEST(LocalizedTexts, WithoutTableEntriesTheKeysShow) {
    QuilloTest::TempDir dir;
    CatalogKitBundle empty(makeBundle(dir.path()));
    LightroomCatalogCreatorTexts lightroom(empty);
    EXPECT_EQ(lightroom.EXACT_CONVERSION_COLLECTION, "LR.Collection.ExactConversion");
    EXPECT_EQ(lightroom.BRENDIX_IMPORT_FOLDER, "LR.Collection.BrendixImport");
    EXPECT_EQ(lightroom.BRENDIX_IMPORT_COLLECTION, "LR.Collection.BrendixImport");
    LuminarCatalogCreatorTexts luminar(empty);
    EXPECT_EQ(luminar.VERSIONS_COLLECTION, "Luminar.Collection.Versions");
    ConversionCoordinatorTexts coordinator(empty);
    EXPECT_EQ(coordinator.COPYING_FILES_MESSAGE, "Copying files %d/%d");
    EXPECT_EQ(copyingFilesMessage(coordinator.COPYING_FILES_MESSAGE, 3, 10), "Copying files 3/10");
    EXPECT_EQ(copyingFilesMessage("%d of %d, %d%%", 1, 2), "1 of 2, %d%%");
    CatalogCreator_TemplateTexts templateTexts(empty);
    EXPECT_EQ(templateTexts.LOSSY_CONVERSION_COLLECTION, "<<<Replace>>>.Collection.LossyConversion");
}

TEST(LocalizedTexts, TableEntriesWin) {
    QuilloTest::TempDir dir;
    CatalogKitBundle bundle(makeBundle(dir.path(), R"({"LR.Collection.BrendixImport": "Imported",
        "FolderExport.Starting": "Go"})"));
    LightroomCatalogCreatorTexts lightroom(bundle);
    EXPECT_EQ(lightroom.BRENDIX_IMPORT_FOLDER, "Imported");
    EXPECT_EQ(lightroom.BRENDIX_IMPORT_COLLECTION, "Imported");
    EXPECT_EQ(FoldersCatalogCreatorTexts(bundle).START_MESSAGE, "Go");
    EXPECT_EQ(FoldersCatalogCreatorTexts(bundle).END_MESSAGE, "FolderExport.Complete");
    // The shipped table has a text for every key but the template's.
    LightroomCatalogCreatorTexts shipped;
    EXPECT_EQ(shipped.EXACT_CONVERSION_COLLECTION, "Exact Conversion");
    EXPECT_EQ(ConversionCoordinatorTexts().COPYING_FILES_MESSAGE, "Copying files %d/%d");
}

TEST(LocalizedTexts, DefinitionsAreCopiedExactly) {
    const auto& lr = LightroomCatalogCreatorTexts::definitions();
    ASSERT_EQ(lr.size(), 22u);
    EXPECT_STREQ(lr[0].field, "BRENDIX_IMPORT_FOLDER");
    EXPECT_STREQ(lr[0].comment,
                 "The name of enclosing folder created by Brendix when exporting to Adobe Lightroom Classic");
    EXPECT_STREQ(lr[6].comment,
                 "The name of the LR collection where all masters imported using Brendix will be put.");
    EXPECT_STREQ(lr[21].key, "LR.ConvertingAllProjects");
    const auto& luminar = LuminarCatalogCreatorTexts::definitions();
    EXPECT_STREQ(luminar[4].comment,
                 "The name of the Luminar collection where all versions will be stored in case of "
                 "copyReferencedMasterFiles == false, and fileIsReferenced == true, version numero > 1");
    EXPECT_STREQ(
        ConversionCoordinatorTexts::definitions()[3].comment,
        "Progress message in generic conversion indicating the writing of files with 2 parameters %d/%d.");
    EXPECT_STREQ(CatalogCreator_TemplateOptionsTexts::definitions()[0].comment,
                 "The name of folder for masters in a <<<Replace>>> export");
    EXPECT_STREQ(NewApplePhotosCatalogCreatorOptionsTexts::definitions()[1].key,
                 "ApplePhotosCreatorOptions.FolderName.Videos");
    std::size_t total = 0;
    for (auto count :
         {LightroomCatalogCreatorOptionsTexts::definitions().size(), lr.size(),
          CaptureOneCatalogCreatorOptionsTexts::definitions().size(),
          CaptureOneCatalogCreatorTexts::definitions().size(),
          ConversionCoordinatorTexts::definitions().size(), FoldersCatalogCreatorTexts::definitions().size(),
          luminar.size(), LuminarCatalogCreatorOptionsTexts::definitions().size(),
          NewApplePhotosCatalogCreatorOptionsTexts::definitions().size(),
          NewApplePhotosCatalogCreatorTexts::definitions().size(),
          CatalogCreator_TemplateOptionsTexts::definitions().size(),
          CatalogCreator_TemplateTexts::definitions().size()})
        total += count;
    EXPECT_EQ(total, 61u);
}

} // namespace
