#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/CatalogType.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;

namespace {

// A bundle holding an image for every name the kinds use.
struct FullBundle {
    QuilloTest::TempDir dir{"catalogkit-bundle"};
    CatalogKitBundle bundle;
    FullBundle() {
        for (const char* name : {"ApertureCatalog",
                                 "ApertureCatalogSmall",
                                 "Aperture",
                                 "Aperture-BW",
                                 "AperturePDF",
                                 "LRCatalog",
                                 "LrC",
                                 "LrC-BW",
                                 "LightroomPDF",
                                 "MediaProCatalog",
                                 "MediaPro-BW",
                                 "MediaProPDF",
                                 "FinalCutProLibrary",
                                 "FinalCutPro-BW",
                                 "FinalCutProPDF",
                                 "InstagramCatalog",
                                 "InstagramPDF",
                                 "PremiereCatalog",
                                 "LightroomCloudCatalog",
                                 "LightroomCloud",
                                 "LegacyPhotosCatalog",
                                 "LegacyApplePhotos-BW",
                                 "NewApplePhotosPDF"})
            dir.write(std::string("Images/") + name + ".png", "png");
        bundle = CatalogKitBundle(dir.path());
    }
    std::optional<std::string> name(const std::optional<std::filesystem::path>& image) const {
        if (!image)
            return std::nullopt;
        return image->stem().string();
    }
};

} // namespace

TEST(CatalogKindImages, PlatformImagesComeFromTheBundleByName) {
    FullBundle b;
    using N = std::optional<std::string>;
    struct Case {
        CatalogType kind;
        N catalogIcon, smallCatalogIcon, appIcon, appIconBW, pdfIcon;
    };
    const std::vector<Case> cases{
        {CatalogType::aperture(), "ApertureCatalog", "ApertureCatalogSmall", "Aperture", "Aperture-BW",
         "AperturePDF"},
        {CatalogType::lightroom(), "LRCatalog", "LRCatalog", "LrC", "LrC-BW", "LightroomPDF"},
        {CatalogType::photosLegacy(), "LegacyPhotosCatalog", "LegacyPhotosCatalog", "LegacyApplePhotos-BW",
         "LegacyApplePhotos-BW", "NewApplePhotosPDF"},
        {CatalogType::mediaPro(), "MediaProCatalog", "MediaProCatalog", {}, "MediaPro-BW", "MediaProPDF"},
        {CatalogType::finalCutPro(),
         "FinalCutProLibrary",
         "FinalCutProLibrary",
         {},
         "FinalCutPro-BW",
         "FinalCutProPDF"},
        {CatalogType::instagram(), "InstagramCatalog", {}, {}, {}, "InstagramPDF"},
        {CatalogType::premierePro(), "PremiereCatalog", {}, {}, {}, {}},
        {CatalogType::lightroomCloud(), "LightroomCloudCatalog", "LightroomCloud", {}, {}, {}},
        {CatalogType::migratedAperture(), "ApertureCatalog", "ApertureCatalogSmall", {}, {}, {}},
        {CatalogType::unknown(), {}, {}, {}, {}, {}},
        {CatalogType::bynder(), {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.name());
        EXPECT_EQ(b.name(c.kind.catalogIcon(b.bundle)), c.catalogIcon);
        EXPECT_EQ(b.name(c.kind.smallCatalogIcon(b.bundle)), c.smallCatalogIcon);
        EXPECT_EQ(b.name(c.kind.appIcon(b.bundle)), c.appIcon);
        EXPECT_EQ(b.name(c.kind.appIconBW(b.bundle)), c.appIconBW);
        EXPECT_EQ(b.name(c.kind.pdfIcon(b.bundle)), c.pdfIcon);
    }
    // A bundle without the resource gives no image.
    EXPECT_FALSE(CatalogType::aperture().catalogIcon(CatalogKitBundle()));
    // A decoded kind gets the images of its constant.
    EXPECT_EQ(b.name(CatalogType(2).appIcon(b.bundle)), "LrC");
}

TEST(CatalogKindImages, InterfaceImagesAreNamesAndNeverMissing) {
    struct Case {
        CatalogType kind;
        const char* appIconImage;
        const char* appIconBWImage;
        const char* pdfIconImage;
    };
    const std::vector<Case> cases{
        {CatalogType::finalCutPro(), "FinalCutPro", "FinalCutPro-BW", "FinalCutProPDF"},
        {CatalogType::iMovie(), "iMovie", "iMovie-BW", "iMoviePDF"},
        {CatalogType::daVinciResolve(), "DaVinciResolve", "DaVinciResolve-BW", ""},
        {CatalogType::mediaPro(), "", "MediaPro-BW", "MediaProPDF"},
        {CatalogType::captureOneSession(), "C1App", "C1App-BW", "CaptureOnePDF"},
        {CatalogType::unknown(), "", "", ""},
        {CatalogType::bynder(), "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.name());
        EXPECT_EQ(c.kind.appIconImage().name, c.appIconImage);
        EXPECT_EQ(c.kind.appIconBWImage().name, c.appIconBWImage);
        EXPECT_EQ(c.kind.pdfIconImage().name, c.pdfIconImage);
    }
    EXPECT_TRUE(CatalogType::unknown().appIconImage().isEmpty());
}

TEST(CatalogKindImages, ShortCodesGroupFlagsAndVersionPrefixes) {
    using ID = CatalogTypeID;
    const std::map<ID, std::string> codes{
        {ID::Aperture, "aa"},     {ID::MigratedAperture, "aa"}, {ID::Lightroom, "lr"},
        {ID::PhotosLegacy, "ap"}, {ID::NewApplePhotos, "a5"},   {ID::DXO, "dx"},
        {ID::Luminar2018, "l1"},  {ID::CaptureOne, "co"},       {ID::CaptureOneSession, "co"},
        {ID::Luminar3, "lu"},     {ID::Luminar4, "lu"},         {ID::LuminarAI, "lu"},
        {ID::LuminarNeo, "lu"},   {ID::iViewMedia, "iv"},       {ID::MediaPro, "mp"}};
    const std::set<ID> grouped{ID::Aperture,   ID::MigratedAperture, ID::DXO,
                               ID::FileSystem, ID::GooglePhotos,     ID::iViewMedia};
    for (auto id : CatalogTypeIDs::allCases()) {
        CatalogType kind(id);
        SCOPED_TRACE(kind.name());
        auto code = codes.find(id);
        EXPECT_EQ(kind.shortCode(),
                  code == codes.end() ? std::nullopt : std::optional<std::string>(code->second));
        EXPECT_EQ(kind.kindGroupFlag(), grouped.count(id) > 0);
        bool luminar = id == ID::Luminar3 || id == ID::Luminar4;
        using Prefix = std::pair<std::string, bool>;
        const Prefix expected = luminar ? Prefix{"Versions #", true} : Prefix{"", false};
        EXPECT_EQ(kind.versionNumberPrefix(), expected);
    }
}
