#include <gtest/gtest.h>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using MU = MetaUtilities;

TEST(FileKindsByExtension, RawMakers) {
    EXPECT_EQ(MU::rawFileMakers().size(), 37u);
    const std::vector<std::pair<const char*, const char*>> makers{
        {"dng", "Generic, Adobe"}, {"mrw", "Minolta, Konica"}, {"fff", "Imacon, Hasselblad"},
        {"mdc", "Minolta, Agfa"},  {"eip", "PhaseOne"},        {"data", "Generic"},
        {"x3f", "Sigma"},          {"3fr", "Hasselblad"}};
    for (const auto& [extension, maker] : makers)
        EXPECT_EQ(MU::rawFileMakers().at(extension), maker) << extension;
}

TEST(FileKindsByExtension, PredicatesLowerCaseTheExtension) {
    using Predicate = bool (*)(const std::string&);
    struct Case {
        const char* name;
        Predicate predicate;
        std::vector<const char*> yes;
        std::vector<const char*> no;
    };
    const std::vector<Case> cases{
        {"raw", MU::isRaw, {"CR3", "cr3", "Cr3", "dng", "eip", "x3f", "data"}, {"jpg", "", ".cr3", "cr3 "}},
        {"eip", MU::isEIP, {"eip", "EIP"}, {"iiq"}},
        {"jpeg", MU::isJPEG, {"jpg", "JPEG", "jpeg2000", "jp2", "jxl"}, {"jpe", "jfif"}},
        {"jxl", MU::isJXL, {"jxl", "JXL"}, {"jpg"}},
        {"tiff", MU::isTIFF, {"tif", "TIFF"}, {"tff"}},
        {"heic", MU::isHEIC, {"heic", "heif", "hif"}, {"avif"}},
        {"dng", MU::isDNG, {"dng", "DNG"}, {"cr2"}},
        {"png", MU::isPNG, {"PNG"}, {"apng"}},
        {"webp", MU::isWebP, {"WebP"}, {"web"}},
        {"bmp", MU::isBMP, {"bmp"}, {"dib"}},
        {"gif", MU::isGIF, {"gif"}, {"giff"}},
        {"pdf", MU::isPDF, {"pdf"}, {"ps"}},
        {"psd", MU::isPSD, {"PSD"}, {"psb"}},
        {"psb", MU::isPSB, {"psb"}, {"psd"}},
        {"avif", MU::isAVIF, {"avif"}, {"av1"}},
        {"graffle", MU::isGraffle, {"graffle"}, {"omni"}},
        {"pixelmator", MU::isPixelmator, {"pxd", "pxm", "photo", "pxd-sidecar"}, {"pxr"}},
        {"affinity photo", MU::isAffinityPhoto, {"afphoto"}, {"af"}},
        {"affinity designer", MU::isAffinityDesigner, {"afdesign"}, {"afphoto"}},
        {"affinity publisher", MU::isAffinityPublisher, {"afpub"}, {"afdesign"}},
        {"affinity package", MU::isAffinityPackage, {"af", "afpackage"}, {"afphoto"}},
        {"slideshow", MU::isSlideshowDocument, {"rvs", "RVS"}, {"rv"}},
    };
    for (const auto& c : cases) {
        for (const char* e : c.yes)
            EXPECT_TRUE(c.predicate(e)) << c.name << " " << e;
        for (const char* e : c.no)
            EXPECT_FALSE(c.predicate(e)) << c.name << " " << e;
    }
}

TEST(FileKindsByExtension, PathsTakeTheLastComponentsExtension) {
    EXPECT_TRUE(MU::isJPEGPath("/photos/a.JPEG"));
    EXPECT_FALSE(MU::isJPEGPath("/photos.jpg/readme"));
    EXPECT_FALSE(MU::isJPEGPath("/photos/jpg"));
    EXPECT_TRUE(MU::isTIFFPath("scan.Tif"));
    EXPECT_TRUE(MU::isDNGPath("/x/y.z/IMG_1.dng"));
    EXPECT_TRUE(MU::isAffinity("/docs/Poster.afpub"));
    EXPECT_FALSE(MU::isAffinity("/docs.afpub/Poster"));
}

TEST(FileKindsByExtension, ImageAndVideoSets) {
    EXPECT_TRUE(MU::imageExtensions().count("dng"));
    EXPECT_TRUE(MU::imageExtensions().count("av1"));
    EXPECT_FALSE(MU::imageExtensions().count("avif"));
    EXPECT_EQ(MU::videoExtensions().size(), 14u);
    EXPECT_TRUE(MU::videoExtensions().count("ts"));
    EXPECT_FALSE(MU::videoExtensions().count("mxf"));
    EXPECT_TRUE(MU::mxfExtensions().count("mxf"));
    EXPECT_EQ(MU::rawVideoExtensions(), (MU::Extensions{"braw", "r3d", "nev"}));
}

TEST(ImageKinds, KindOfAnExtension) {
    struct Case {
        std::optional<std::string> extension;
        ImageType type;
    };
    using T = ImageType;
    const std::vector<Case> cases{
        {std::nullopt, T::Unknown},
        {"", T::Unknown},
        {"mov", T::Unknown},
        {"xmp", T::Unknown},
        {".jpg", T::Unknown},
        {"DNG", T::DNG},
        {"Dng", T::DNG},
        {"dng", T::DNG},
        {"EIP", T::EIP},
        {"CR3", T::RAW},
        {"nef", T::RAW},
        {"x3f", T::RAW},
        {"data", T::RAW},
        {"jpeg2000", T::JPG},
        {"jp2", T::JPG},
        {"jpg", T::JPG},
        {"jxl", T::JXL},
        {"hif", T::HEIC},
        {"heif", T::HEIC},
        {"tif", T::TIFF},
        {"png", T::PNG},
        {"webp", T::WEBP},
        {"bmp", T::BMP},
        {"gif", T::GIF},
        {"pdf", T::PDF},
        {"psd", T::PSD},
        {"psb", T::PSB},
        {"pxm", T::PXD},
        {"photo", T::PXD},
        {"pxd-sidecar", T::PXD},
        {"afphoto", T::AFPHOTO},
        {"afpackage", T::AF},
        {"af", T::AF},
        {"afdesign", T::AFDESIGN},
        {"afpub", T::AFPUB},
        {"rvs", T::VESPIRO},
        {"avif", T::AVIF},
        {"graffle", T::OMNI},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageTypes::fromFileExtension(c.extension), c.type) << c.extension.value_or("(none)");
}

TEST(ImageKinds, RawValuesIconsAndDocumentFlags) {
    using T = ImageType;
    struct Row {
        ImageType type;
        const char* rawValue;
        const char* icon;
        bool document;
        bool opaque;
    };
    const std::vector<Row> rows{
        {T::DNG, "DNG", "DNG", false, false},        {T::RAW, "RAW", "RAW", false, false},
        {T::EIP, "EIP", "EIP", false, false},        {T::JPG, "JPEG", "JPG", false, false},
        {T::TIFF, "TIFF", "TIFF", false, false},     {T::PNG, "PNG", "PNG", false, false},
        {T::HEIC, "HEIC", "HEIC", false, false},     {T::GIF, "GIF", "GIF", false, false},
        {T::BMP, "BMP", "BMP", false, false},        {T::WEBP, "WEBP", "WEBP", false, false},
        {T::PDF, "PDF", "PDF", false, false},        {T::PSD, "PSD", "PSD", true, false},
        {T::PSB, "PSB", "PSB", true, false},         {T::PXD, "PXD", "PXD", true, false},
        {T::AFPHOTO, "AFPHOTO", "TIFF", true, true}, {T::AFDESIGN, "AFDESIGN", "TIFF", true, true},
        {T::AFPUB, "AFPUB", "TIFF", true, true},     {T::VESPIRO, "RVS", "RVS", true, true},
        {T::AVIF, "AVIF", "AVIF", false, false},     {T::OMNI, "OMNIGRAFFLE", "OMNI", true, true},
        {T::AF, "AFFINITY", "TIFF", true, true},     {T::JXL, "JPEG XL", "JPG", false, false},
        {T::Unknown, "Unknown", "???", false, true},
    };
    ASSERT_EQ(ImageTypes::allCases().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.rawValue);
        EXPECT_EQ(ImageTypes::allCases()[i], row.type);
        EXPECT_EQ(ImageTypes::rawValue(row.type), row.rawValue);
        EXPECT_EQ(ImageTypes::fromRawValue(row.rawValue), row.type);
        EXPECT_EQ(ImageTypes::iconName(row.type), row.icon);
        EXPECT_EQ(ImageTypes::isDocumentKind(row.type), row.document);
        EXPECT_EQ(ImageTypes::isOpaqueKind(row.type), row.opaque);
    }
    for (const char* text : {"jpeg", "JPG", "VESPIRO", "rvs", ""})
        EXPECT_FALSE(ImageTypes::fromRawValue(text)) << text;
    EXPECT_EQ(std::hash<ImageType>()(T::JPG), std::hash<std::string>()("JPEG"));
}

TEST(ImageKinds, IconsAreBundleResources) {
    QuilloTest::TempDir dir("catalogkit-icons");
    dir.write("Images/JPG.png", "png");
    dir.write("Images/???.png", "png");
    CatalogKitBundle bundle(dir.path());
    EXPECT_EQ(ImageTypes::icon(ImageType::JXL, bundle), ImageTypes::icon(ImageType::JPG, bundle));
    EXPECT_TRUE(ImageTypes::icon(ImageType::JPG, bundle));
    EXPECT_EQ(ImageTypes::icon(ImageType::Unknown, bundle)->filename(), "???.png");
    EXPECT_FALSE(ImageTypes::icon(ImageType::PNG, bundle));
}

TEST(ImageKinds, RawFilesByPath) {
    EXPECT_TRUE(ImageTypes::isRawFile("/a/IMG_1.CR2"));
    EXPECT_TRUE(ImageTypes::isRawFile("/a/IMG_1.dng"));
    EXPECT_FALSE(ImageTypes::isRawFile("/a/IMG_1.jpg"));
    EXPECT_FALSE(ImageTypes::isRawFile("/a.cr2/IMG_1"));
}
