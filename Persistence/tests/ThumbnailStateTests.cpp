#include <gtest/gtest.h>

#include "Persistence/Models/App/ThumbnailState/RepresentationThumbnail.h"
#include "Platform/Foundation/JSON.h"
#include "MediaCatalogFixture.h"

using namespace Persistence;
using namespace CorePersistence;
using S = ThumbnailComputationStatuses;
using Set = ThumbnailComputationStatusSet;
using Core::ThumbnailsSize;

TEST(ThumbnailStatusWord, EveryCaseOwnsItsBitAndItsName) {
    const auto& all = ThumbnailComputationStatusCases::allCases();
    ASSERT_EQ(all.size(), 33u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(Set{all[i]}.bitWord(), std::int64_t(1) << i) << toString(all[i]);
        EXPECT_EQ(thumbnailComputationStatusFromString(toString(all[i])), all[i]);
    }
    EXPECT_EQ(Set{S::noError}.bitWord(), 1);
    EXPECT_EQ(Set{S::heicFormat}.bitWord(), 2097152);
    EXPECT_EQ(Set{S::storyboardImageIsPresent}.bitWord(), 4294967296);
    EXPECT_FALSE(thumbnailComputationStatusFromString("NoError"));
}

TEST(ThumbnailStatusWord, GroupsOfSizesHaveTheirWords) {
    Set present, writeFailed;
    for (auto size : Core::ThumbnailsSizes::allCases()) {
        present.insert(presentCase(size));
        writeFailed.insert(writeFailedCase(size));
    }
    EXPECT_EQ(present.bitWord(), 0x1FC00000);
    EXPECT_EQ(writeFailed.bitWord(), 0xFE000);
    EXPECT_EQ(createFailedCase(ThumbnailsSize::mediumLarge), S::createMediumLargeFailed);
    EXPECT_EQ(writeFailedCase(ThumbnailsSize::tiny), S::writeTinyFailed);
    EXPECT_EQ(presentCase(ThumbnailsSize::huge), S::hugeIsPresent);
}

TEST(ThumbnailStatusWord, ReadingIgnoresBitsWithoutACase) {
    EXPECT_EQ(Set::fromBitWord(1), (Set{S::noError}));
    EXPECT_TRUE(Set::fromBitWord(0).empty());
    EXPECT_EQ(Set::fromBitWord(4294967296), (Set{S::storyboardImageIsPresent}));
    EXPECT_EQ(Set::fromBitWord((std::int64_t(1) << 33) | (std::int64_t(1) << 62) | 1), (Set{S::noError}));
    EXPECT_EQ(Set::fromBitWord(-1).size(), 33u);
}

TEST(ThumbnailStatusTests, EmptySet) {
    Set s;
    EXPECT_EQ(s.thumbnailFormat(), Core::ThumbnailFormat::JPEG);
    EXPECT_TRUE(s.isMissingAny({ThumbnailsSize::small}));
    EXPECT_FALSE(s.isMissingAny({}));
    EXPECT_FALSE(s.largestAvailableSize());
    EXPECT_FALSE(s.smallestAvailableSize());
    EXPECT_FALSE(s.hasWriteFailure());
    EXPECT_FALSE(s.hasAnyThumbnail());
    EXPECT_FALSE(s.hasVideoSummary());
}

TEST(ThumbnailStatusTests, SizesFormatsAndVideoParts) {
    EXPECT_EQ(Set{S::heicFormat}.thumbnailFormat(), Core::ThumbnailFormat::HEIC);

    Set s{S::smallIsPresent, S::largeIsPresent};
    EXPECT_EQ(s.largestAvailableSize(), ThumbnailsSize::large);
    EXPECT_EQ(s.smallestAvailableSize(), ThumbnailsSize::small);
    std::vector<ThumbnailsSize> among{ThumbnailsSize::tiny, ThumbnailsSize::small, ThumbnailsSize::medium};
    EXPECT_EQ(s.largestAvailableSize(among), ThumbnailsSize::small);
    EXPECT_EQ(among.front(), ThumbnailsSize::tiny);
    EXPECT_FALSE(s.largestAvailableSize(std::vector<ThumbnailsSize>{}));
    EXPECT_TRUE(s.isMissingAny({ThumbnailsSize::small, ThumbnailsSize::medium}));
    EXPECT_FALSE(s.isMissingAny({ThumbnailsSize::large, ThumbnailsSize::small}));
    EXPECT_TRUE(s.hasAnyThumbnail());
    EXPECT_TRUE(isPresent(ThumbnailsSize::large, s));
    EXPECT_FALSE(isPresent(ThumbnailsSize::huge, s));

    EXPECT_FALSE((Set{S::writeHugeFailed}).hasNoWriteFailure(ThumbnailsSize::huge));
    EXPECT_TRUE((Set{S::writeLargeFailed}).hasNoWriteFailure(ThumbnailsSize::huge));
    EXPECT_TRUE((Set{S::writeLargeFailed}).hasWriteFailure());
    EXPECT_TRUE((Set{S::createTinyFailed}).hasCreateFailed(ThumbnailsSize::tiny));

    Set video{S::videoCompositeIsPresent, S::storyboardInfoIsPresent};
    EXPECT_TRUE(video.hasVideoComposite());
    EXPECT_TRUE(video.hasStoryboardInfo());
    EXPECT_FALSE(video.hasStoryboardImage());
    EXPECT_FALSE(video.hasVideoSummary());
    EXPECT_FALSE(video.hasAnyThumbnail());
}

TEST(ThumbnailStatusBuilders, MarkingPresentSkipsSizesWhoseWriteFailed) {
    const std::vector<ThumbnailsSize> sml{ThumbnailsSize::small, ThumbnailsSize::medium, ThumbnailsSize::large};
    EXPECT_EQ((Set{S::noError, S::writeMediumFailed}).markingPresent(sml),
              (Set{S::noError, S::writeMediumFailed, S::smallIsPresent, S::largeIsPresent}));
    EXPECT_EQ((Set{S::writeHugeFailed}).markingPresent({ThumbnailsSize::huge}), (Set{S::writeHugeFailed}));
}

TEST(ThumbnailStatusBuilders, OneElementSetsAndUnion) {
    EXPECT_EQ(Set::presentStatus(ThumbnailsSize::mini), (Set{S::miniIsPresent}));
    EXPECT_EQ(Set::createFailedStatus(ThumbnailsSize::medium), (Set{S::createMediumFailed}));
    EXPECT_EQ(Set::writeFailedStatus(ThumbnailsSize::large), (Set{S::writeLargeFailed}));
    EXPECT_EQ(Set::lowFidelityStatus(), (Set{S::lowFidelityThumbnailBuiltFromMaster}));
    const std::vector<std::pair<const char*, S>> paths = {
        {"fullSizePreviewPath", S::noFullSizePreviewPath}, {"pyramidPreviewPath", S::noPyramidPreviewPath},
        {"previewPath", S::noPreviewPath},                 {"thumbnailPath", S::noThumbnailPath},
        {"miniThumbnailPath", S::noMiniThumbnailPath},     {"fileName", S::noError},
    };
    for (const auto& [field, expected] : paths)
        EXPECT_EQ(Set::missingPathStatus(field), (Set{expected})) << field;
    EXPECT_TRUE(Set::unionOf({}).empty());
    EXPECT_EQ((Set{S::noError, S::heicFormat}).intersected(Set{S::heicFormat, S::tinyIsPresent}), (Set{S::heicFormat}));
    EXPECT_EQ((Set{S::noError}).united(Set{S::heicFormat}), (Set{S::noError, S::heicFormat}));
    EXPECT_EQ(Set::unionOf({Set{S::noError}, Set{S::heicFormat, S::noError}}), (Set{S::noError, S::heicFormat}));
}

TEST(ThumbnailStatusJSON, ArrayOfCaseNames) {
    auto decoded = Platform::JSON::parse(R"(["tinyIsPresent", "heicFormat"])").get<Set>();
    EXPECT_EQ(decoded, (Set{S::tinyIsPresent, S::heicFormat}));
    EXPECT_EQ(Platform::JSON(decoded).get<Set>(), decoded);
    EXPECT_THROW(Platform::JSON::parse(R"(["tinyIsPresent", "bigIsPresent"])").get<Set>(),
                 Platform::DecodingError);
}

TEST(RepresentationThumbnailRows, ReadWithItsSourceUuid) {
    PersistenceTests::MediaCatalog catalog;
    catalog.write([](Database& db) {
        PersistenceTests::MediaCatalog::addSource(db, 3, "SRC-UUID");
        auto id = PersistenceTests::MediaCatalog::addRepresentation(db, 3, "REP-UUID");
        // The schema's default word is noError alone.
        auto fresh = RepresentationThumbnail::fetch(db, "REP-UUID");
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->thumbnailComputationStatus, (Set{S::noError}));
        db.execute("UPDATE representation SET thumbnailComputationStatus = ? WHERE id = ?",
                   arguments((Set{S::heicFormat, S::largeIsPresent}).bitWord(), id));
        auto t = RepresentationThumbnail::fetch(db, "REP-UUID");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->id, id);
        EXPECT_EQ(t->sourceId, 3);
        EXPECT_EQ(t->sourceUuid, "SRC-UUID");
        EXPECT_EQ(t->internalUuid, "REP-UUID");
        EXPECT_EQ(t->thumbnailFormat(), Core::ThumbnailFormat::HEIC);
        EXPECT_TRUE(t->thumbnailComputationStatus.isPresent(ThumbnailsSize::large));
        EXPECT_EQ(t->pixelWidth, 640.0);
        EXPECT_EQ(t->pixelHeight, 480.0);
        EXPECT_FALSE(t->thumbnailFingerPrint);
        auto json = Platform::JSON(*t);
        EXPECT_FALSE(json.contains("thumbnailFingerPrint"));
        EXPECT_EQ(json.at("thumbnailComputationStatus").size(), 2u);
        EXPECT_EQ(json.get<RepresentationThumbnail>(), *t);
        EXPECT_FALSE(RepresentationThumbnail::fetch(db, "OTHER"));
    });
}
