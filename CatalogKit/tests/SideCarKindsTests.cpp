#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKinds.h"
#include "CatalogKit/TavikCatalogKitModule.h"

using namespace CatalogKit;
using Feature = Features::Finder;
using Option = CatalogHelperConfigurationOption;

namespace {

class FeatureList : public ::testing::Test {
protected:
    void SetUp() override { saved_ = TavikCatalogKitModule::finderFeatures(); }
    void TearDown() override { TavikCatalogKitModule::finderFeatures() = saved_; }
    std::vector<Feature> saved_;
};

} // namespace

TEST(SideCarKinds, RawValuesAreBitValues) {
    const std::vector<std::pair<long long, std::optional<SideCarType>>> cases{
        {0, SideCarType::noneOrUnmanaged}, {1, SideCarType::xmp}, {2, SideCarType::on1},    {3, std::nullopt},
        {4, SideCarType::dxo},             {5, std::nullopt},     {8, SideCarType::xmpNitro}, {9, std::nullopt},
        {-1, std::nullopt},                {16, std::nullopt}};
    for (const auto& [raw, type] : cases)
        EXPECT_EQ(SideCarTypes::fromRawValue(raw), type) << raw;
    EXPECT_EQ(SideCarTypes::fileExtension(SideCarType::noneOrUnmanaged), std::nullopt);
    EXPECT_EQ(SideCarTypes::fileExtension(SideCarType::xmpNitro), "xmp");
    EXPECT_EQ(SideCarTypes::fileExtension(SideCarType::dxo), "dop");
}

TEST_F(FeatureList, EnabledTypesFollowTheFixedOrderNotTheFeatureOrder) {
    TavikCatalogKitModule::finderFeatures() = {Feature::XMP};
    EXPECT_EQ(SideCarTypes::enabledTypes(), std::vector<SideCarType>{SideCarType::xmp});
    TavikCatalogKitModule::finderFeatures() = {Feature::XMP, Feature::ON1, Feature::DXO, Feature::ON1};
    EXPECT_EQ(SideCarTypes::enabledTypes(), (std::vector<SideCarType>{SideCarType::xmp, SideCarType::dxo,
                                                                      SideCarType::on1}));
}

TEST_F(FeatureList, TypesToParseTakeTheLastFilterNarrowedToTheEnabledKinds) {
    TavikCatalogKitModule::finderFeatures() = {Feature::XMP};
    std::vector<Option> options{Option::finderFilterOnSideCar({SideCarType::dxo}),
                                Option::finderFilterOnSideCar({SideCarType::xmp, SideCarType::xmpNitro})};
    EXPECT_EQ(SideCarTypes::typesToParse(options), std::set<SideCarType>{SideCarType::xmp});
    EXPECT_TRUE(SideCarTypes::hasSideCarFiltering(options));
    EXPECT_EQ(SideCarTypes::typesToParse({}), std::set<SideCarType>{SideCarType::xmp});
    std::vector<Option> empty{Option::finderFilterOnSideCar({})};
    EXPECT_TRUE(SideCarTypes::typesToParse(empty).empty());
    EXPECT_FALSE(SideCarTypes::hasSideCarFiltering(empty));
}

TEST_F(FeatureList, SupportedExtensionsMarkSidecarFilesWhateverTheCase) {
    SideCarTypes::setSupportedExtensions({std::string("xmp")});
    EXPECT_TRUE(SideCarTypes::isSideCarFilePath("/a/photo.XMP"));
    EXPECT_FALSE(SideCarTypes::isSideCarFilePath("/a/photo.dop"));
    SideCarTypes::setSupportedExtensions({std::string("xmp"), std::string("dop"), std::nullopt});
    EXPECT_TRUE(SideCarTypes::isSideCarFilePath("/a/photo.dop"));
    EXPECT_FALSE(SideCarTypes::isSideCarFilePath("/a/photo"));
}

TEST(SideCarKinds, IndexKeysDropFormatSuffixesAndMediaExtensions) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/p/IMG_1.xmp", "/p/IMG_1"},       {"/p/IMG_1.CR2.xmp", "/p/IMG_1"}, {"/p/IMG_1_jpg.xmp", "/p/IMG_1"},
        {"/p/IMG_1_heic.on1", "/p/IMG_1"},  {"/p/a_b_jpg.xmp", "/p/a_b"},     {"/p/_jpg.xmp", "/p"},
        {"/p/x_JPG.xmp", "/p/x_JPG"},       {"/p/IMG_1.txt.xmp", "/p/IMG_1.txt"}, {"/p/IMG_1_jpeg.dop", "/p/IMG_1"},
    };
    for (const auto& [sidecar, key] : cases)
        EXPECT_EQ(sideCarIndexKey(sidecar), key) << sidecar;
}

TEST(SideCarKinds, TheIndexGroupsSidecarsUnderTheirMediaFile) {
    SideCarIndex index;
    index.appendSideCar("/p/IMG_1.NEF.xmp");
    index.appendSideCar("/p/IMG_1.xmp");
    index.appendSideCar("/p/IMG_1_jpg.xmp");
    auto found = index.sideCars("/p/IMG_1.NEF");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (std::vector<std::filesystem::path>{"/p/IMG_1.NEF.xmp", "/p/IMG_1.xmp", "/p/IMG_1_jpg.xmp"}));
    EXPECT_FALSE(index.sideCars("/p/IMG_1_jpg.jpg"));
    EXPECT_FALSE(index.sideCars("/q/IMG_1.NEF"));
}

TEST_F(FeatureList, KindOfAnExtensionFollowsTheEnabledKinds) {
    using T = SideCarType;
    TavikCatalogKitModule::finderFeatures() = {Feature::XMP, Feature::DXO};
    const std::vector<std::pair<std::string, std::optional<T>>> cases{
        {"xmp", T::xmp}, {"XMP", T::xmp}, {"dop", T::dxo}, {"DoP", T::dxo}, {"on1", std::nullopt},
        {"jpg", std::nullopt}, {"", std::nullopt}};
    for (const auto& [extension, type] : cases)
        EXPECT_EQ(SideCarTypes::byExtension(extension), type) << extension;
    EXPECT_EQ(SideCarTypes::ofPath("/a/IMG_1.CR2.XMP"), T::xmp);
    EXPECT_EQ(SideCarTypes::ofPath("/a/xmp"), std::nullopt);
    TavikCatalogKitModule::finderFeatures() = {Feature::XMP, Feature::ON1, Feature::XMPNitro};
    EXPECT_EQ(SideCarTypes::byExtension("xmp"), T::xmpNitro);
    EXPECT_EQ(SideCarTypes::byExtension("on1"), T::on1);
    EXPECT_EQ(SideCarTypes::byExtension("dop"), std::nullopt);
}
