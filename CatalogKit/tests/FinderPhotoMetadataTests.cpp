#include <gtest/gtest.h>

#include <map>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderPhotoMetadata.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarDefinition.h"

using namespace CatalogKit;
using K = SideCarMetadata;
using std::chrono::seconds;

namespace {

const Platform::Date t0 = Platform::Date(seconds(1'600'000'000));

// A sidecar that answers what a test gives it.
class FakeSideCar : public SideCarDefinition {
public:
    std::map<K, std::string> texts;
    std::optional<Platform::Date> localDate;
    std::optional<int> offset;
    std::optional<Platform::Date> instant;
    std::optional<PhotoStatusFlag> flagValue;
    bool applicationSpecific = false;

    SideCarType sideCarType() const override { return SideCarType::xmp; }
    std::string fullPath() const override { return "/x/IMG.xmp"; }
    std::vector<SideCarVersion> sideCarVersions() const override { return {}; }
    std::optional<std::string> value(const SideCarVersion&, K key) const override {
        auto it = texts.find(key);
        return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<std::vector<std::string>> values(const SideCarVersion&, K) const override { return std::nullopt; }
    std::optional<Platform::Date> captureDate(const SideCarVersion&) const override { return localDate; }
    std::optional<int> captureDateOffset(const SideCarVersion&) const override { return offset; }
    std::optional<Platform::Date> captureDateUTC(const SideCarVersion&) const override { return instant; }
    std::optional<int> captureDateShift(const SideCarVersion&) const override { return std::nullopt; }
    bool isApplicationSpecific() const override { return applicationSpecific; }
    std::optional<Platform::Date> lastEditDate(const SideCarVersion&) const override { return std::nullopt; }
    std::optional<PhotoStatusFlag> flag(const SideCarVersion&) const override { return flagValue; }
    std::vector<VersionPreview> getPreviews(const SideCarVersion&, const SideCarPreviewHelper*) const override {
        return {};
    }
    std::optional<std::vector<std::string>> keywords(const SideCarVersion&) const override { return std::nullopt; }
    std::shared_ptr<ImageAdjustmentStack> imageAdjustmentStack(const SideCarVersion&) const override { return nullptr; }
    bool updateKeywords(const SideCarVersion&, const std::vector<std::string>&) override { return false; }
    void setPersonsInImage(const SideCarVersion&, const std::vector<std::string>&) override {}
    bool updateFlag(const SideCarVersion&, PhotoStatusFlag) override { return false; }
    void setValue(const SideCarVersion&, K, const std::string&) override {}
    void setValues(const SideCarVersion&, K, const std::vector<std::string>&) override {}
    void save() override {}
    bool isMasterVersion(const SideCarVersion&) const override { return true; }
};

FinderPhotoMetadata fromSideCar(const std::shared_ptr<FakeSideCar>& sideCar) {
    return FinderPhotoMetadatas::fromSideCarVersion(SideCarVersion{std::nullopt, sideCar});
}

FinderPhotoMetadata fileWithDate(Platform::Date local, std::optional<std::int64_t> offset) {
    FinderPhotoMetadata file;
    file._exif = EXIF(local, std::nullopt, std::nullopt);
    file._exif->_captureDateOffset = offset;
    return file;
}

} // namespace

TEST(FinderPhotoMetadata, RatingTextsAndTheRejectionRule) {
    struct Case {
        std::string text;
        std::optional<PhotoStatusFlag> flag;
        std::optional<int> rating;
        std::optional<PhotoStatusFlag> expectedFlag;
    };
    const std::vector<Case> cases{
        {"-1", std::nullopt, 0, PhotoStatusFlag::rejected},
        {"-1", PhotoStatusFlag::picked, 0, PhotoStatusFlag::picked},
        {"+3", std::nullopt, 3, std::nullopt},
        {"3.0", std::nullopt, std::nullopt, std::nullopt},
        {" 3", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto sideCar = std::make_shared<FakeSideCar>();
        sideCar->texts[K::Rating] = c.text;
        sideCar->flagValue = c.flag;
        const auto metadata = fromSideCar(sideCar);
        EXPECT_EQ(metadata._rating, c.rating) << c.text;
        EXPECT_EQ(metadata.flag, c.expectedFlag) << c.text;
    }
}

TEST(FinderPhotoMetadata, LabelOrientationAndGpsFromASideCar) {
    auto sideCar = std::make_shared<FakeSideCar>();
    sideCar->texts[K::Orientation] = "6";
    sideCar->texts[K::GPSCoordinateLat] = "-33.8688";
    sideCar->texts[K::GPSCoordinateLong] = "151.2093";
    auto metadata = fromSideCar(sideCar);
    EXPECT_EQ(metadata.colorTag, PhotoColorTag::clear);
    EXPECT_EQ(metadata._favorite, false);
    EXPECT_FALSE(metadata._orientation);
    ASSERT_TRUE(metadata._exif);
    EXPECT_EQ(metadata._exif->image.orientation, EXIFOrientation::RightTop);
    EXPECT_NEAR(metadata._exif->gps._latitude.value_or(0), 33.8688, 1e-9);
    EXPECT_EQ(metadata._exif->gps._latitudeRef, ExifLatitudeRef::S);
    EXPECT_NEAR(metadata._exif->gps._longitude.value_or(0), 151.2093, 1e-9);

    // A combined text wins even when it does not parse.
    sideCar->texts[K::GPSCoordinate] = "nowhere";
    sideCar->texts[K::Label] = "RED";
    metadata = fromSideCar(sideCar);
    EXPECT_FALSE(metadata._exif->gps._latitude);
    EXPECT_EQ(metadata.colorTag, PhotoColorTag::red);
}

TEST(FinderPhotoMetadata, MergeWritesTheSideCarDateOnlyForAnotherMoment) {
    struct Case {
        const char* name;
        Platform::Date sideCarDate;
        std::optional<int> sideCarOffset;
        bool unedited;
        std::optional<Platform::Date> instant;
        bool writes;
    };
    const std::vector<Case> cases{
        {"same second, unedited kind", t0, 7200, true, std::nullopt, false},
        {"same second, other offset", t0, 7200, false, std::nullopt, true},
        {"same second, same offset", t0, 3600, false, std::nullopt, false},
        {"other date, same instant", t0 + seconds(600), 7200, false, t0 - seconds(3600), false},
        {"other date, no instant", t0 + seconds(600), 7200, false, std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto sideCar = std::make_shared<FakeSideCar>();
        sideCar->localDate = c.sideCarDate;
        sideCar->offset = c.sideCarOffset;
        sideCar->applicationSpecific = c.unedited;
        sideCar->instant = c.instant;
        auto file = fileWithDate(t0, 3600);
        FinderPhotoMetadatas::merge(file, fromSideCar(sideCar));
        EXPECT_EQ(file._exif->_captureDateLocal, t0) << c.name;
        if (c.writes) {
            EXPECT_EQ(file._exif->_originalDateLocal, c.sideCarDate) << c.name;
            EXPECT_EQ(file._exif->_originalDateOffset, c.sideCarOffset) << c.name;
        } else {
            EXPECT_FALSE(file._exif->_originalDateLocal) << c.name;
        }
    }
}

TEST(FinderPhotoMetadata, MergeLaysOverTextsOrientationAndKeywords) {
    auto sideCar = std::make_shared<FakeSideCar>();
    sideCar->texts[K::Rating] = "2";
    sideCar->texts[K::Orientation] = "8";
    FinderPhotoMetadata file;
    file._title = "File title";
    file._rating = 5;
    file.colorTag = PhotoColorTag::blue;
    file.parsedHierachicalKeyWords = std::vector<std::string>{"old"};
    FinderPhotoMetadatas::merge(file, fromSideCar(sideCar));
    EXPECT_EQ(file._title, "File title");
    EXPECT_EQ(file._rating, 2);
    EXPECT_EQ(file.colorTag, PhotoColorTag::clear);
    EXPECT_EQ(file._orientation, EXIFOrientation::LeftBottom);
    EXPECT_TRUE(file.changeOrientation);
    EXPECT_FALSE(file._exif);
    EXPECT_FALSE(file.parsedHierachicalKeyWords);
}
