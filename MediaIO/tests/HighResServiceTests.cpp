/*
 * Follows a high-resolution request through the service: an audit lists which previews and masters
 * can be reached for a representation, then the image search picks from that list, decodes, turns
 * and if asked bounds the picture. Most search tests skip the audit and fill in the quality record
 * by hand, which lets recorded dimensions differ from the real files. The store supplies the
 * service, a temporary folder, a recording log and an orientation that the tests set. Further
 * tests cover single-file decoding, unreachable Apple Photos assets, and local previews exported
 * by a catalog application.
 */
#include <gtest/gtest.h>

#include <random>

#include "CatalogKit/Catalogs/CatalogAutomation.h"
#include "MediaIO/tests/HighResTestSupport.h"

using namespace MediaIO;
using HighResTest::Store;
using HighResTest::writeJPEG;
using T = AvailablePreviewType;
using Request = HighResService::SizeImageRequest;

namespace {

// Carries no file paths and no camera model, so an audit finds nothing until a test adds a path or
// writes a file under source id 3.
HighResRepresentation representation(std::int64_t sourceId = 3) {
    HighResRepresentation r;
    r.id = 1;
    r.sourceId = sourceId;
    r.sourceType = static_cast<std::int64_t>(Persistence::SourceType::Lightroom);
    r.internalUuid = "ABCDEF12";
    return r;
}

// Hands back an empty image, so a picture received in a test using it was decoded by the service
// itself.
HighResService::SpecialImageHandler noHandler() {
    return [](const std::filesystem::path&) { return Core::CGImageRef(); };
}

} // namespace

TEST(HighResService, RawDecodingPolicyOfCameraModels) {
    struct Case {
        std::optional<std::string> model;
        RawDecodingPolicy policy;
    };
    // Matching ignores case and surrounding white space, including a line break. It is not a plain
    // test for the NIKON Z prefix, since the Z 6 gets the general policy, and an empty model is
    // treated like a missing one.
    const std::vector<Case> cases{
        {std::nullopt, RawDecodingPolicy::cannotDecodeRaw},
        {"", RawDecodingPolicy::cannotDecodeRaw},
        {"NIKON Z 8\n", RawDecodingPolicy::preferEvenSmallerEmbeddedPreview},
        {"  nikon z f ", RawDecodingPolicy::preferEvenSmallerEmbeddedPreview},
        {"Nikon Z 5_2", RawDecodingPolicy::preferEvenSmallerEmbeddedPreview},
        {"NIKON Z 6", RawDecodingPolicy::maximizeSize},
        {"Canon EOS R5", RawDecodingPolicy::maximizeSize},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HighResService::rawDecodingPolicy(c.model), c.policy) << c.model.value_or("(none)");
}

TEST(HighResService, AuditFindsTheOwnPreviewFirstAndTheLargestThumbnail) {
    Store store;
    auto r = representation();
    // This file exists but must not show up in the result: once the service's own preview is
    // found, the search for catalog previews is over.
    r.fullSizePreviewPath = writeJPEG(store.dir / "catalog/full.jpg", 64, 48);
    writeJPEG(*store.urls->previewURL(3, r.internalUuid), 300, 200);
    // Two thumbnails of 256 and 64 pixels are on disk; the audit must report 256, the larger.
    writeJPEG(*store.urls->thumbnailURL(3, r.internalUuid, Core::ThumbnailsSize::medium, Core::ThumbnailFormat::JPEG),
              256, 171);
    writeJPEG(*store.urls->thumbnailURL(3, r.internalUuid, Core::ThumbnailsSize::mini, Core::ThumbnailFormat::JPEG), 64,
              43);
    auto q = store.service->buildAvalaibleQualityFromAccessibleFiles(r);
    EXPECT_EQ(q.availableTypes, (std::vector<T>{T::quilloPreview, T::quilloThumbnail}));
    EXPECT_TRUE(q.isPreviewOnline);
    EXPECT_EQ(q.previewPath, store.urls->previewURL(3, r.internalUuid)->string());
    EXPECT_EQ(q.previewMaxDimension, 300);
    EXPECT_EQ(q.quilloPreviewDimension, 256);
    EXPECT_TRUE(store.log.contains("HighRes | Auditing available previews"));
    EXPECT_TRUE(store.log.contains("HighRes | ABCDEF12| - types:[quillo preview, quillo thumbnail]"));
}

TEST(HighResService, AuditOfFullSizeLargeAndPyramidPreviewsAndTheMaster) {
    Store store;
    auto r = representation();
    r.fullSizePreviewPath = writeJPEG(store.dir / "catalog/full.jpg", 80, 60);
    r.previewPath = writeJPEG(store.dir / "catalog/large.jpg", 40, 30);
    r.pixelWidth = 800;
    r.pixelHeight = 600;
    r.pyramidColorProfile = "ProPhoto";
    writeJPEG(store.dir / "vol/f/m.jpg", 10, 10);
    r.volumeUrl = "file://" + (store.dir / "vol").string();
    r.masterFolderRelativePath = "f";
    r.masterPath = "m.jpg";
    // 800 ≤ 1024: the size is read from the file.
    auto q = store.service->buildAvalaibleQualityFromAccessibleFiles(r);
    EXPECT_EQ(q.availableTypes, (std::vector<T>{T::fullSizedPreview, T::originalMasterNotAjusted}));
    EXPECT_EQ(q.previewMaxDimension, 80);
    EXPECT_EQ(q.colorProfile, Core::CoreColorProfile::ProPhoto());
    EXPECT_EQ(q.masterDimension, 800); // preview 80 < recorded 800
    EXPECT_TRUE(q.isMasterOnline);

    // Above the limit the recorded size is trusted, so the same 80-pixel file is now reported as
    // 6000. A stale record would therefore be believed.
    r.pixelWidth = 6000;
    r.pixelHeight = 4000;
    r.adjustmentStatus = Persistence::AdjustmentStatus(8);
    q = store.service->buildAvalaibleQualityFromAccessibleFiles(r);
    EXPECT_EQ(q.previewMaxDimension, 6000);
    EXPECT_EQ(q.availableTypes.back(), T::originalMasterAdjusted);

    // Without the full-size file the large preview is taken.
    std::filesystem::remove(*r.fullSizePreviewPath);
    // The large preview is measured from its file even though 6000 is still recorded, hence 40.
    q = store.service->buildAvalaibleQualityFromAccessibleFiles(r);
    EXPECT_EQ(q.availableTypes.front(), T::fullpreview);
    EXPECT_EQ(q.previewMaxDimension, 40);

    // A pyramid file: the largest embedded JPEG.
    std::filesystem::remove(*r.previewPath);
    auto small = *HighResTest::grey(20, 10)->jpegAsData(0.8);
    auto big = *HighResTest::grey(90, 45)->jpegAsData(0.8);
    // Leading bytes that belong to no JPEG force a scan for embedded pictures instead of reading
    // from the start. Of the two found, the one 90 pixels wide wins over the one of 20.
    Platform::Data pyramid{'h', 'e', 'a', 'd'};
    pyramid.insert(pyramid.end(), small.begin(), small.end());
    pyramid.insert(pyramid.end(), big.begin(), big.end());
    r.pyramidPreviewPath = (store.dir / "catalog/p.lrprev").string();
    HighResTest::writeBytes(*r.pyramidPreviewPath, pyramid);
    q = store.service->buildAvalaibleQualityFromAccessibleFiles(r);
    EXPECT_EQ(q.availableTypes.front(), T::pyramidPreview);
    EXPECT_EQ(q.previewMaxDimension, 90);
    EXPECT_EQ(q.pyramidImage, big);
    // The picture is handed on as bytes in memory, so there is no path that could be opened later.
    EXPECT_FALSE(q.previewPath);
}

TEST(HighResService, ADngFullSizePreviewWithoutCameraModelStopsThePreviewSearch) {
    Store store;
    auto r = representation();
    r.fullSizePreviewPath = writeJPEG(store.dir / "catalog/full.dng", 20, 20);
    // A usable preview lies ready here, so the empty result proves that the search stops at the
    // DNG instead of moving on to the next candidate.
    r.previewPath = writeJPEG(store.dir / "catalog/large.jpg", 40, 30);
    auto q = store.service->buildAvalaibleQualityFromAccessibleFiles(r);
    EXPECT_EQ(q.rawDecodingPolicy, RawDecodingPolicy::cannotDecodeRaw);
    EXPECT_TRUE(q.availableTypes.empty());
    EXPECT_FALSE(q.previewPath);
}

TEST(HighResService, AuditWithoutSourceIsEmpty) {
    Store store;
    auto r = representation();
    r.sourceId.reset();
    EXPECT_EQ(store.service->buildAvalaibleQualityFromAccessibleFiles(r), AvailablePreviewQuality());
    // The audit writes a single line and ends, since without a source id the locations of its own
    // previews cannot be formed.
    EXPECT_EQ(store.log.count("HighRes |"), 1u);
}

TEST(HighResService, SearchEntryTest) {
    Store store;
    AvailablePreviewQuality q;
    // A minimum of 400 is turned down before the search starts, so nothing is logged. A minimum of
    // 0 passes that first test and fails only after the search, with a message. The log
    // accumulates, so this order of calls matters.
    EXPECT_FALSE(store.service->getImage(q, representation(), Request::maximumSize(400), noHandler()));
    EXPECT_FALSE(store.log.contains("No highres was found"));
    EXPECT_FALSE(store.service->getImage(q, representation(), Request::maximumSize(0), noHandler()));
    EXPECT_TRUE(store.log.contains("HighRes | No highres was found"));
}

TEST(HighResService, FullSizePreviewIsTurnedByTheOrientationRule) {
    Store store;
    AvailablePreviewQuality q;
    q.availableTypes = {T::fullSizedPreview};
    q.previewPath = writeJPEG(store.dir / "full.jpg", 60, 40);
    q.previewMaxDimension = 60;
    // Orientation 6 is a quarter turn, so the 60 by 40 file has to come out as 40 by 60.
    store.orientation = 6;
    auto image = store.service->getImage(q, representation(), Request::maximumSize(10), noHandler());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 40u);
    EXPECT_EQ(image->height(), 60u);
    // The flag passed to the orientation rule tells it that the picture is a full-size preview; it
    // is false in the pyramid case further down.
    EXPECT_EQ(store.fullSizeFlags, std::vector<bool>{true});
    EXPECT_TRUE(store.log.contains("HighRes | Will use a full size preview"));
    EXPECT_TRUE(store.log.contains("HighRes | Computed orientation for image " + *q.previewPath + ": 6."));
}

TEST(HighResService, TheCallersHandlerStandsInForAPreviewThatDoesNotDecode) {
    Store store;
    AvailablePreviewQuality q;
    q.availableTypes = {T::fullSizedPreview};
    q.previewPath = (store.dir / "unreadable.xyz").string();
    q.previewMaxDimension = 50;
    int calls = 0;
    // Counts its calls, because the second request must fail without asking the handler again.
    auto handler = [&](const std::filesystem::path&) {
        ++calls;
        return HighResTest::grey(50, 25);
    };
    EXPECT_TRUE(store.service->getImage(q, representation(), Request::maximumSize(10), handler));
    EXPECT_EQ(calls, 1);
    // The threshold request falls back to the ordered search without the handler.
    EXPECT_FALSE(store.service->getImage(q, representation(), Request::maximumWithAcceptableThresholdSize(10, 3000),
                                         handler));
    EXPECT_EQ(calls, 1);
}

TEST(HighResService, AMasterWithOrientationThatDoesNotDecodeEndsTheSearch) {
    Store store;
    AvailablePreviewQuality q;
    q.availableTypes = {T::originalMasterNotAjusted};
    q.masterPath = (store.dir / "missing.jpg").string();
    q.masterDimension = 500;
    q.quilloPreviewPath = writeJPEG(store.dir / "thumb.jpg", 64, 64);
    // The file is really 64 pixels wide. Selection goes by the recorded 500, which meets the
    // minimum of 100.
    q.quilloPreviewDimension = 500;
    auto r = representation();
    // With a recorded orientation a failed master gives no image at all, although the thumbnail
    // would do. Clearing it lets the search go on to the thumbnail.
    r.masterOrientation = 6;
    EXPECT_FALSE(store.service->getImage(q, r, Request::maximumSize(100), noHandler()));
    r.masterOrientation.reset();
    EXPECT_TRUE(store.service->getImage(q, r, Request::maximumSize(100), noHandler()));
    EXPECT_TRUE(store.log.contains("HighRes | Will fallback on a Quillo thumbnail of size 500"));
}

TEST(HighResService, AnOwnThumbnailOfUnknownSizeOnlyServesAMinimumBelowOne) {
    Store store;
    AvailablePreviewQuality q;
    q.quilloPreviewPath = writeJPEG(store.dir / "thumb.jpg", 64, 64);
    // With no recorded dimension the thumbnail fails even a minimum of 1, although the file is 64
    // pixels wide. The file is not measured to find out.
    EXPECT_FALSE(store.service->getImage(q, representation(), Request::maximumSize(1), noHandler()));
    EXPECT_TRUE(store.service->getImage(q, representation(), Request::maximumSize(0), noHandler()));
}

TEST(HighResService, SmallerPreviewPassesTheOwnPreviewFlag) {
    Store store;
    AvailablePreviewQuality q;
    q.availableTypes = {T::pyramidPreview};
    q.pyramidImage = *HighResTest::grey(90, 45)->jpegAsData(0.8);
    q.previewMaxDimension = 90;
    auto image = store.service->getImage(q, representation(), Request::maximumSize(50), noHandler());
    ASSERT_TRUE(image);
    // The request states a minimum and not a bound, so the 90-pixel picture is returned whole for
    // a request of 50.
    EXPECT_EQ(image->width(), 90u);
    EXPECT_EQ(store.fullSizeFlags, std::vector<bool>{false});
    EXPECT_TRUE(store.log.contains("HighRes | Will use a smaller preview of size 90"));
}

TEST(HighResService, PreviewOfALargeRepresentationIsDecodedNearTheTargetAndBounded) {
    Store store;
    auto r = representation();
    r.pixelWidth = 9000;
    r.pixelHeight = 6000;
    AvailablePreviewQuality q;
    q.availableTypes = {T::originalMasterNotAjusted};
    q.masterPath = writeJPEG(store.dir / "master.jpg", 1200, 800);
    q.masterDimension = 9000;
    // Target 7200 from the master; then bounded to 300.
    auto image = store.service->getHighresPreview(r, q, 300.0, noHandler());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->maxDimension(), 300);
    // A preview request through the asynchronous form audits the files itself.
    auto none = store.service->getHighresPreviewAsync(r, std::nullopt, noHandler()).get();
    EXPECT_FALSE(none);
}

TEST(HighResService, DecodingOneFile) {
    Store store;
    EXPECT_FALSE(store.service->image((store.dir / "clip.mov").string(), std::nullopt));
    // The file holds a valid JPEG, so it is the extension that rules it out. Skipped kinds leave
    // no log entry, unlike files that fail to decode.
    EXPECT_FALSE(store.service->image(writeJPEG(store.dir / "doc.pxd", 10, 10), std::nullopt));
    EXPECT_TRUE(store.log.texts().empty());
    auto path = writeJPEG(store.dir / "big.jpg", 1600, 1000);
    auto whole = store.service->image(path, std::nullopt);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width(), 1600u);
    // Shrunk on load near the target, never below it.
    auto bounded = store.service->image(path, 400.0);
    ASSERT_TRUE(bounded);
    // Halving 1600 once gives 800 and twice gives 400, so either reduction fits the range, while a
    // third would fall below the target.
    EXPECT_GE(bounded->maxDimension(), 400);
    EXPECT_LE(bounded->maxDimension(), 800);
    // A file with an image inside that no decoder opens.
    Platform::Data wrapped{'x', 'y', 'z'};
    auto jpeg = *HighResTest::grey(30, 20)->jpegAsData(0.8);
    wrapped.insert(wrapped.end(), jpeg.begin(), jpeg.end());
    auto odd = (store.dir / "odd.bin").string();
    HighResTest::writeBytes(odd, wrapped);
    auto embedded = store.service->image(odd, std::nullopt);
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded->width(), 30u);
    EXPECT_TRUE(store.log.contains("but can fallback on embedeed JPG of size"));
    EXPECT_FALSE(store.service->image((store.dir / "nothing.bin").string(), std::nullopt));
    EXPECT_TRUE(store.log.contains("HighRes | Failed to compute a preview for the following file at path: "));
}

TEST(HighResService, ApplePhotosIsNotReachable) {
    Store store;
    EXPECT_FALSE(store.service->getPHAsset(std::string("ABC"), "/lib.photoslibrary", Persistence::SourceType::NewApplePhotos));
    bool called = false;
    // The callback must run before the call returns: it writes to a local variable that is checked
    // right afterwards.
    store.service->getImageFromApplePhotos("ABC-MV", [&](Core::CGImageRef image, std::optional<int> orientation) {
        called = true;
        EXPECT_FALSE(image);
        EXPECT_FALSE(orientation);
    });
    EXPECT_TRUE(called);
    auto download = store.service->downloadOptimizedVideoAsset({"ABC-MV"}, [](double) {});
    ASSERT_TRUE(std::holds_alternative<HighResServiceError>(download));
    EXPECT_EQ(std::get<HighResServiceError>(download).code(), HighResServiceError::Code::failedToDownloadVideo);
    EXPECT_FALSE(store.service->getOriginalAssetURL({"ABC-MV"}));
    // Catches by hand because the error code has to be inspected as well as the type; without the
    // failure line a call that does not throw would pass unnoticed.
    try {
        (void)store.service->requestMasterData({"ABC-MV"});
        ADD_FAILURE() << "no error";
    } catch (const HighResServiceError& e) {
        EXPECT_EQ(e.code(), HighResServiceError::Code::failedToRetrieveApplePhotosMaster);
    }
    // Cancelling must also clear the stored request id, or a finished download would still look
    // current.
    store.service->setCurrentDownloadRequest(4);
    store.service->cancelCurrentDownload();
    EXPECT_FALSE(store.service->currentDownloadRequest());
}

namespace {

// Plays the catalog application: it declares the preview feature, remembers the ids it was asked
// for and returns pairs of id and exported file chosen by the test, which need not match the
// request.
struct ExportingAutomator : CatalogKit::UnsupportedApplicationAutomator {
    std::vector<std::pair<std::string, std::string>> exports;
    std::vector<std::string> asked;
    ExportingAutomator()
        : UnsupportedApplicationAutomator("/c1", CatalogKit::CatalogType::fileSystem(),
                                          {CatalogKit::AutomationFeatures::BuildHightResPreview}) {}
    std::vector<std::pair<std::string, std::string>> buildHightResPreview(const std::vector<std::string>& ids,
                                                                          const std::string&,
                                                                          std::optional<int>) override {
        asked = ids;
        return exports;
    }
};

} // namespace

TEST(HighResService, LocalPreviewsAreNotSupportedWithoutTheFeature) {
    Store store;
    EXPECT_TRUE(store.service->buildLocalHighresIfPossible({{"v1", "U1"}}, std::nullopt, "/cat").empty());
    EXPECT_TRUE(store.service->buildLocalHighresIfPossible({{"v1", "U1"}}, 7, "/cat.lrcat").empty());
    // The text ends in /cat, which also matches the start of /cat.lrcat, so one search counts both
    // refusals, with and without a source id.
    EXPECT_EQ(store.log.count("HighRes | Not supported to create a Highres Preview for source: /cat"), 2u);
    EXPECT_FALSE(store.service->canBuildLocalHighres("/no/such/catalog"));
    EXPECT_EQ(HighResService::localHighresExportFolder(7).filename(), "highres-7");
    EXPECT_EQ(HighResService::localHighresExportFolder(7).parent_path().filename(), ".QuilloC1HigreshPreview");
}

TEST(HighResService, LocalPreviewsAreStoredForTheLaterPairAndExportsAreRemoved) {
    Store store;
    auto automator = std::make_shared<ExportingAutomator>();
    auto good = writeJPEG(store.dir / "export/v1.jpg", 40, 30);
    auto stranger = writeJPEG(store.dir / "export/v9.jpg", 40, 30);
    automator->exports = {{"v1", good}, {"v9", stranger}};
    // Returns the same automator for any catalog path, so the test can read the recorded ids after
    // the call.
    store.service->setAutomatorFactory([&](const std::string&) { return automator; });
    // The export folder lies in the real home folder: a source id of its own
    // keeps test programs running at the same time apart.
    const std::int64_t source = 900000 + std::random_device()() % 1000000;
    // The pair without an id is not sent to the application. The repeated id v1 is sent twice, but
    // its one export is stored under the later UUID, because the later pair takes the place of the
    // earlier.
    auto written = store.service->buildLocalHighresIfPossible(
        {{"v1", std::string("UUID-FIRST")}, {std::nullopt, std::string("UUID-X")}, {"v1", std::string("UUID-LATER")}},
        source, "/c1");
    EXPECT_EQ(written, std::vector<std::string>{"UUID-LATER"});
    EXPECT_EQ(automator->asked, (std::vector<std::string>{"v1", "v1"}));
    EXPECT_TRUE(store.service->getLocalHighresImage(source, "UUID-LATER"));
    EXPECT_FALSE(store.service->getLocalHighresImage(source, "UUID-FIRST"));
    EXPECT_FALSE(std::filesystem::exists(good));
    // An export with an id nobody asked for is deleted too, so the export folder does not fill up
    // with leftovers.
    EXPECT_FALSE(std::filesystem::exists(stranger));
    EXPECT_TRUE(store.log.contains("HighRes | Failed to create image from: " + stranger));
    // The 2 counts the exported files, including the unrequested one, and the 3 counts the pairs
    // passed in, including the one without an id.
    EXPECT_TRUE(store.log.contains("HighRes | Highres Preview get 2 images for 3 representations in source: /c1"));
    EXPECT_TRUE(store.service->localHighresFolderExists(source));
    store.service->deleteLocalHighresFolder(source);
    EXPECT_FALSE(store.service->localHighresFolderExists(source));
    std::error_code ec;
    // The error-code form does not throw on a file system error, so tidying up the home folder
    // cannot fail the test.
    std::filesystem::remove_all(HighResService::localHighresExportFolder(source), ec);
}

TEST(HighResService, TheCatalogOrientationRuleNeedsAKnownSourceType) {
    QuilloTest::RecordingLogger log("rule");
    auto rule = HighResService::rotationHelperRule(log.logger());
    auto r = representation();
    // The number 8 resolves to no source type, so the rule gives no orientation even though the
    // master records 6. A missing type gives the same result.
    r.sourceType = 8;
    r.masterOrientation = 6;
    EXPECT_FALSE(rule(r, true, std::string("/p.jpg")));
    EXPECT_TRUE(log.texts().empty());
    r.sourceType.reset();
    EXPECT_FALSE(rule(r, false, std::string("/p.jpg")));
}

TEST(HighResService, ABoundedPreviewFromTheOrderedSearchIsTurnedAndBounded) {
    Store store;
    auto r = representation();
    r.pixelWidth = 1600;
    r.pixelHeight = 1000;
    AvailablePreviewQuality q;
    q.availableTypes = {T::fullSizedPreview};
    q.previewPath = writeJPEG(store.dir / "full.jpg", 1600, 1000);
    q.previewMaxDimension = 1600;
    store.orientation = 6;
    auto image = store.service->getHighresPreview(r, q, 320.0, noHandler());
    ASSERT_TRUE(image);
    // Turning 1600 by 1000 gives 1000 by 1600, and bounding the long side to 320 leaves about 200
    // by 320, so the height must exceed the width. Without a bound the long side stays 1600.
    EXPECT_EQ(image->maxDimension(), 320);
    EXPECT_GT(image->height(), image->width()); // turned for orientation 6
    auto whole = store.service->getHighresPreview(r, q, std::nullopt, noHandler());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->maxDimension(), 1600);
}
