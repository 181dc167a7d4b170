/*
 * Exercises the thumbnail service at two levels: the step that makes one size, and
 * createThumbnails, which makes a list of sizes from it. AllSizes runs the real createThumbnails
 * on a CountingService, whose one-size step returns whatever the test puts in largest, so the
 * chaining can be checked without image files. OneSize calls the real createThumbnail on the
 * fixture's service and feeds it JPEG files written to the fixture's folder. Both take their
 * configuration from ServiceFixture, and a test sets the representation, the config or largest
 * before the call that should see it.
 */
#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/ThumbnailHelper.h"
#include "MediaIO/tests/ThumbnailTestSupport.h"
#include "Persistence/Models/App/Representation/PathDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"

using namespace MediaIO;
using CatalogKit::PreviewQuality;
using CatalogKit::ThumbnailHelperError;
using CatalogKit::VersionThumbnail;
using Core::ThumbnailsSize;
using Persistence::SourceType;
using Persistence::ThumbnailComputationStatuses;
using Persistence::ThumbnailComputationStatusSet;
using Fidelity = VersionThumbnail::Fidelity;
using Origin = VersionThumbnail::Origin;
namespace fs = std::filesystem;

namespace {

// Puts the file's whole path into relativePath and sets nothing else; without a file the details
// stay as default-constructed.
Persistence::PathDetails pathTo(const std::optional<fs::path>& file) {
    Persistence::PathDetails details;
    if (file)
        details.relativePath = file->string();
    return details;
}

// The service with its one-size step replaced, to watch the chaining.
class CountingService : public ThumbnailService {
public:
    using ThumbnailService::ThumbnailService;
    // Mutable because the override that updates it is const.
    mutable int calls = 0;
    // Keeps the size of the latest call; empty until the step has run once.
    mutable std::optional<ThumbnailsSize> askedSize;
    // Must be set before a call reaches the step, since invoking an empty std::function throws
    // std::bad_function_call. It may throw itself, to play a failing step.
    std::function<VersionThumbnail()> largest;
    // The inherited createThumbnails reaches this through virtual dispatch, so the signature has
    // to keep matching the base; override makes the compiler check that.
    VersionThumbnail createThumbnail(SourceType, const Persistence::Representation&, const Persistence::PathDetails&,
                                     ThumbnailFallbackStrategies, ThumbnailsSize size, ResizeMethod) const override {
        ++calls;
        askedSize = size;
        return largest();
    }
};

// ServiceFixture is a base, so its config, images and videos exist by the time the counting member
// is initialised from them.
struct AllSizes : ::testing::Test, MediaIOTest::ServiceFixture {
    std::shared_ptr<CountingService> counting = std::make_shared<CountingService>(config, nullptr, images, videos);
    Persistence::Representation representation;
    // The default for details is an engaged optional holding empty PathDetails, so a test for
    // absent details has to pass std::nullopt itself.
    ThumbnailResults make(std::vector<ThumbnailsSize> sizes, SourceType type = SourceType::Lightroom,
                          std::optional<Persistence::PathDetails> details = Persistence::PathDetails{}) {
        return counting->createThumbnails(type, representation, details, ThumbnailFallbackStrategies::useMasterFile,
                                          std::move(sizes), ResizeMethod::fastest);
    }
};

struct OneSize : ::testing::Test, MediaIOTest::ServiceFixture {
    Persistence::Representation representation;
    VersionThumbnail make(ThumbnailsSize size, const Persistence::PathDetails& details = {},
                          SourceType type = SourceType::Lightroom,
                          ThumbnailFallbackStrategies strategy = ThumbnailFallbackStrategies::useMasterFile) {
        return service->createThumbnail(type, representation, details, strategy, size, ResizeMethod::fastest);
    }
};

} // namespace

// The sizes are asked for out of order, small, large, medium, yet the step runs once for large and
// the outputs come back largest first. From a 900 by 600 source, large keeps 900 because scaling
// never enlarges here, medium becomes 256 and small 128.
TEST_F(AllSizes, TheLargestIsComputedOnceAndEachSmallerSizeDerivedFromTheNextLarger) {
    counting->largest = [] {
        return VersionThumbnail(MediaIOTest::greyImage(900, 600), Fidelity::high, Origin::Kind::master);
    };
    auto results = make({ThumbnailsSize::small, ThumbnailsSize::large, ThumbnailsSize::medium});
    EXPECT_EQ(counting->calls, 1);
    EXPECT_EQ(counting->askedSize, ThumbnailsSize::large);
    ASSERT_EQ(results.outputs.size(), 3u);
    EXPECT_EQ(results.outputs[0].second, ThumbnailsSize::large);
    EXPECT_EQ(results.outputs[0].first.image()->maxDimension(), 900) << "never enlarged";
    EXPECT_EQ(results.outputs[1].second, ThumbnailsSize::medium);
    EXPECT_EQ(results.outputs[1].first.image()->maxDimension(), 256);
    EXPECT_EQ(results.outputs[2].second, ThumbnailsSize::small);
    EXPECT_EQ(results.outputs[2].first.image()->maxDimension(), 128);
    // A size derived in memory carries an image and no file URL.
    EXPECT_FALSE(results.outputs[2].first.imageURL());
    EXPECT_TRUE(results.failures.empty());
}

// Three ways to get no outputs, which differ in what they report: an empty list is no failure at
// all, while absent details and a throwing step give one failure for the largest size asked for.
TEST_F(AllSizes, NoSizesNoPathDetailsOrAFailedLargestGiveNoOutputs) {
    counting->largest = [] { return VersionThumbnail(MediaIOTest::greyImage(10, 10), Fidelity::high, Origin::Kind::master); };
    auto empty = make({});
    EXPECT_TRUE(empty.outputs.empty());
    EXPECT_TRUE(empty.failures.empty());
    // With nothing to make, the step must not run, even though largest is set and would succeed.
    EXPECT_EQ(counting->calls, 0);

    auto noDetails = make({ThumbnailsSize::large, ThumbnailsSize::tiny}, SourceType::Lightroom, std::nullopt);
    EXPECT_TRUE(noDetails.outputs.empty());
    ASSERT_EQ(noDetails.failures.size(), 1u);
    // Two sizes were asked for, but one failure names large; tiny, which would have been derived
    // from it, gets no entry of its own.
    EXPECT_EQ(noDetails.failures[0], ThumbnailComputationStatusSet{ThumbnailComputationStatuses::createLargeFailed});

    // The lambda needs its explicit return type because it has no return statement to deduce
    // VersionThumbnail from.
    counting->largest = []() -> VersionThumbnail {
        throw ThumbnailHelperError(ThumbnailHelperError::Code::failedToBuildAnything);
    };
    // The exception must not leave createThumbnails: it ends up as the createHugeFailed entry,
    // huge being the larger of the two sizes.
    auto failed = make({ThumbnailsSize::tiny, ThumbnailsSize::huge});
    EXPECT_TRUE(failed.outputs.empty());
    ASSERT_EQ(failed.failures.size(), 1u);
    EXPECT_EQ(failed.failures[0], ThumbnailComputationStatusSet{ThumbnailComputationStatuses::createHugeFailed});
}

// A fidelity problem does not suppress outputs' statuses: the list holds one entry for the
// one-size step, followed by one for each output, so the largest size appears twice.
TEST_F(AllSizes, FidelityIsRecordedForTheLargestAndForEveryOutput) {
    counting->largest = [] {
        return VersionThumbnail(MediaIOTest::greyImage(300, 200), Fidelity::uneditedOriginal, Origin::Kind::master);
    };
    auto unedited = make({ThumbnailsSize::medium, ThumbnailsSize::small});
    // Two sizes give three entries: one for the largest as computed, plus one each for medium and
    // small.
    EXPECT_EQ(unedited.failures.size(), 3u);
    for (const auto& failure : unedited.failures)
        EXPECT_EQ(failure, ThumbnailComputationStatusSet::lowFidelityStatus());

    counting->largest = [] {
        return VersionThumbnail(MediaIOTest::greyImage(300, 200), Fidelity::highButSmaller, Origin::Kind::master);
    };
    auto smaller = make({ThumbnailsSize::large, ThumbnailsSize::small});
    const ThumbnailComputationStatusSet large{ThumbnailComputationStatuses::createLargeFailed};
    const ThumbnailComputationStatusSet small{ThumbnailComputationStatuses::createSmallFailed};
    // The order matters in this comparison: large from the step, then large and small as outputs.
    // With highButSmaller the entries name the size that failed instead of the general
    // low-fidelity status.
    EXPECT_EQ(smaller.failures, (std::vector<ThumbnailComputationStatusSet>{large, large, small}));
}

// The same crop string is used with two source types. For CaptureOne the 600 pixel image grows to
// 1024 and is masked outside the crop; for Lightroom it keeps both its size and its grey value of
// 200.
TEST_F(AllSizes, ACaptureOneCropIsEnlargedAndDrawnOnEverySize) {
    counting->largest = [] { return VersionThumbnail(MediaIOTest::greyImage(600, 400, 200), Fidelity::high, Origin::Kind::master); };
    representation.crop = "0.25:0.25:0.5:0.5";
    auto cropped = make({ThumbnailsSize::large, ThumbnailsSize::small}, SourceType::CaptureOne);
    ASSERT_EQ(cropped.outputs.size(), 2u);
    EXPECT_EQ(cropped.outputs[0].first.image()->maxDimension(), 1024);
    auto pixels = cropped.outputs[1].first.image()->bytes();
    // A corner pixel lies under the mask: darker than the plain image.
    EXPECT_LT(int(pixels[0]), 200);

    // The representation still holds the crop here, so the unchanged size and pixel show that the
    // source type decides.
    auto other = make({ThumbnailsSize::large}, SourceType::Lightroom);
    EXPECT_EQ(other.outputs[0].first.image()->maxDimension(), 600);
    EXPECT_EQ(int(other.outputs[0].first.image()->bytes()[0]), 200);
}

// A 1600 by 800 preview is large enough for large, so it is reduced to 1024 on its longer side and
// counts as high fidelity.
TEST_F(OneSize, TheWantedPreviewIsScaledAndLabelledWithItsQuality) {
    representation.previewPath = MediaIOTest::writeJPEG(dir.path() / "prev.jpg", 1600, 800).string();
    auto large = make(ThumbnailsSize::large);
    EXPECT_EQ(large.image()->maxDimension(), 1024);
    EXPECT_EQ(large.fidelity, Fidelity::high);
    EXPECT_EQ(large.origin, Origin::preview(PreviewQuality::largeSize));

    // huge wants the full-size preview only; the large one is then used, not enlarged.
    auto huge = make(ThumbnailsSize::huge);
    EXPECT_EQ(huge.image()->maxDimension(), 1600);
    EXPECT_EQ(huge.fidelity, Fidelity::highButSmaller);
    EXPECT_EQ(huge.origin, Origin::preview(PreviewQuality::largeSize));
}

// No previewPath is set, so the search moves on to the master, an 800 by 400 file that is reduced
// to 256 for medium.
TEST_F(OneSize, TheMasterFileComesAfterThePreviewsWithTheStrategysOrigin) {
    auto master = MediaIOTest::writeJPEG(dir.path() / "master.jpg", 800, 400);
    auto viaFastPath = make(ThumbnailsSize::medium, pathTo(master), SourceType::Finder);
    EXPECT_EQ(viaFastPath.image()->maxDimension(), 256);
    EXPECT_EQ(viaFastPath.origin, Origin(Origin::Kind::master));
    EXPECT_EQ(viaFastPath.fidelity, Fidelity::high);
}

// With neither preview nor master the step throws, unless synthetic images are switched on; then
// it draws a placeholder in the proportions of the recorded pixel size.
TEST_F(OneSize, WithoutAnyInputItFailsOrDrawsAPlaceholder) {
    representation.pixelWidth = 4000;
    representation.pixelHeight = 2000;
    representation.externalId = "A1";
    try {
        make(ThumbnailsSize::medium);
        // Reached only if make returned normally. FAIL returns from the test, so the placeholder
        // part below would not run either.
        FAIL();
    } catch (const ThumbnailHelperError& error) {
        EXPECT_EQ(error.code(), ThumbnailHelperError::Code::failedToBuildAnything);
    }
    // The service already exists at this point, so this works because it reads the setting from
    // the shared config at call time.
    config->synthetic = true;
    auto placeholder = make(ThumbnailsSize::medium);
    // 4000 by 2000 is fitted into 256: the width becomes 256 and the height 2000 * 256 / 4000 =
    // 128.
    EXPECT_EQ(placeholder.image()->width(), 256u);
    EXPECT_EQ(placeholder.image()->height(), 128u);
    EXPECT_EQ(placeholder.fidelity, Fidelity::unknown);
    EXPECT_EQ(placeholder.origin, Origin(Origin::Kind::file));
}

TEST_F(OneSize, EmptyJpegBytesOfTheWantedPreviewEndTheSearch) {
    // The catalog kit's preview holds bytes only through readers; the
    // one-size step reads the representation's files, so empty bytes come
    // from the helper step itself.
    EXPECT_THROW(service->thumbnail(Platform::Data{}, std::nullopt, ThumbnailsSize::small, ResizeMethod::fastest,
                                    Fidelity::high, Origin::preview(PreviewQuality::smallSize), std::nullopt),
                 ThumbnailHelperError);
}
