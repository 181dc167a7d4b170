/*
 * Checks the conversion of stored metadata rows into the metadata models of the catalog kit.
 * metaContainer merges a row's details with the user's annotation, field by field, and copies
 * chosen values into the IPTC model when the row has one. iptcModel and exifModel are then tested
 * alone, for list splitting, lens text, orientation and GPS values. Fields that are absent or
 * cannot be parsed are expected to come out empty, not as a default value.
 */
#include <gtest/gtest.h>

#include "MediaIO/HighRes/StoredMetadata.h"
#include "Persistence/Models/App/Metadata/MetadataDetails.h"
#include "Persistence/Models/UserData/Annotation/Annotation.h"

using namespace MediaIO::StoredMetadata;
using Strings = std::vector<std::string>;

namespace {

// Every value is set on the row and iptcDetails is left out, so a test that needs an IPTC model
// has to add one.
Persistence::MetadataDetails details() {
    Persistence::MetadataDetails d;
    d.metadata.title = "Row title";
    d.metadata.caption = "Row caption";
    d.metadata.rights = "Row rights";
    d.metadata.rating = 4;
    d.metadata.favorite = true;
    return d;
}

Persistence::EXIFDetails exifWithLens(std::optional<std::string> lens) {
    Persistence::EXIFDetails d;
    d.exif.cameraLensInfoString = std::move(lens);
    return d;
}

} // namespace

// The flags matter too: rating and favorite must stay unset, which differs from 0 and false.
TEST(StoredMetadata, NothingGivesTheEmptyContainer) {
    auto c = metaContainer(std::nullopt, std::nullopt);
    EXPECT_FALSE(c.title);
    EXPECT_FALSE(c.rating);
    EXPECT_FALSE(c.favorite);
    EXPECT_FALSE(c.exif);
    EXPECT_FALSE(c.iptc);
}

// Choice is per field: caption comes from the annotation as the description, title and favorite
// fall back to the row.
TEST(StoredMetadata, TheAnnotationWinsWhereItHasAValue) {
    Persistence::Annotation a;
    a.caption = "Mine";
    // Zero is a value, so it must beat the row's 4; a test for truthiness in the merge would lose
    // it.
    a.rating = 0;
    a.creator = "Me";
    auto c = metaContainer(details(), a);
    EXPECT_EQ(c.title, "Row title");
    EXPECT_EQ(c.description, "Mine");
    EXPECT_EQ(c.rating, 0);
    EXPECT_EQ(c.favorite, true);
    EXPECT_EQ(c.creator, "Me");
    // The annotation's creator does not bring an IPTC model into being; the row had none.
    EXPECT_FALSE(c.iptc);

    auto alone = metaContainer(std::nullopt, a);
    EXPECT_EQ(alone.description, "Mine");
    EXPECT_FALSE(alone.title);
    EXPECT_FALSE(alone.favorite);
}

TEST(StoredMetadata, ChosenValuesGoIntoTheIPTCModelButNotTheRights) {
    auto d = details();
    Persistence::IPTCDetails iptc;
    iptc.iptc.contactCreator = "Stored creator";
    iptc.iptc.copyright = "Stored copyright";
    iptc.iptc.statusTitle = "Stored title";
    d.iptcDetails = iptc;
    auto c = metaContainer(d, std::nullopt);
    ASSERT_TRUE(c.iptc);
    EXPECT_EQ(c.iptc->status.title, "Row title");
    EXPECT_EQ(c.iptc->content.description, "Row caption");
    // No annotation supplies a creator, so the stored one stays, wrapped from a single string into
    // a list.
    EXPECT_EQ(c.iptc->contact.creator, Strings{"Stored creator"});
    EXPECT_EQ(c.iptc->copyright.copyright, "Stored copyright");
}

TEST(StoredMetadata, IPTCLists) {
    struct Case {
        std::optional<std::string> stored;
        std::optional<Strings> keywords;
    };
    // Splitting is at commas: empty parts are dropped but spaces are kept, so "sea, sky" yields "
    // sky". An empty string gives an empty list, while an absent one gives no list.
    const std::vector<Case> cases{
        {"sea,,sky", Strings{"sea", "sky"}},
        {"sea, sky", Strings{"sea", " sky"}},
        {"", Strings{}},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Persistence::IPTCDetails d;
        d.iptc.contentKeywords = c.stored;
        d.imageCity = Persistence::City{std::nullopt, "Lyon"};
        auto model = iptcModel(d);
        EXPECT_EQ(model.content.keywords, c.keywords) << c.stored.value_or("(none)");
        EXPECT_EQ(model.image.city, "Lyon");
        EXPECT_FALSE(model.contact.creator);
    }
}

// The text must be exactly four plain numbers in the order minimum and maximum focal length, then
// the aperture at each. Spaces, an "f" prefix, three parts or five parts make the range unset.
TEST(StoredMetadata, LensRange) {
    auto exif = exifModel(exifWithLens("24,70,2.8,4"));
    EXPECT_EQ(exif.photo.minFocalLength, 24);
    EXPECT_EQ(exif.photo.maxFocalLength, 70);
    EXPECT_EQ(exif.photo.minFocalAperture, 2.8);
    EXPECT_EQ(exif.photo.maxFocalAperture, 4);
    for (const char* text : {"24, 70, 2.8, 4", "24,70,f2.8,4", "24,70,2.8", "24,70,2.8,4,5"})
        EXPECT_FALSE(exifModel(exifWithLens(std::string(text))).photo.minFocalLength) << text;
}

TEST(StoredMetadata, OrientationPositionAndLightSource) {
    auto d = exifWithLens(std::nullopt);
    d.exif.orientation = 6;
    // Despite its name, the stored whiteBalance field holds a light source; it goes to lightSource
    // and leaves the exposure's whiteBalance empty.
    d.exif.whiteBalance = CatalogKit::EXIFLightSource::Daylight;
    d.cameraModel = Persistence::CameraModel{std::nullopt, "Z 8"};
    d.iso = Persistence::ISO{std::nullopt, 400};
    Persistence::GPS gps;
    gps.latitude = -33.9;
    gps.longitude = 151.2;
    // Beyond a full circle on purpose: 370 - 360 = 10 is expected.
    gps.imgDirection = 370;
    d.gps = gps;
    auto exif = exifModel(d);
    EXPECT_EQ(exif.image.orientation, CatalogKit::EXIFOrientation::RightTop);
    EXPECT_EQ(exif.exposure.lightSource, CatalogKit::EXIFLightSource::Daylight);
    EXPECT_FALSE(exif.exposure.whiteBalance);
    EXPECT_EQ(exif.photo.model, "Z 8");
    EXPECT_EQ(exif.exposure.ISO, 400);
    EXPECT_DOUBLE_EQ(*exif.gps._latitude, 33.9);
    EXPECT_EQ(exif.gps._latitudeRef, CatalogKit::ExifLatitudeRef::S);
    EXPECT_EQ(exif.gps._longitudeRef, CatalogKit::ExifLongitudeRef::E);
    EXPECT_DOUBLE_EQ(*exif.gps._imgDirection, 10);
    EXPECT_FALSE(exif.gps.altitude);
    // Just outside the valid range of 1 to 8 on both sides; such values give no orientation
    // instead of a wrong one.
    for (std::int64_t bad : {0, 9}) {
        d.exif.orientation = bad;
        // Removing the GPS row must also empty the model's latitude, so nothing carries over from
        // the earlier conversion.
        d.gps.reset();
        auto other = exifModel(d);
        EXPECT_FALSE(other.image.orientation) << bad;
        EXPECT_FALSE(other.gps._latitude);
    }
}
