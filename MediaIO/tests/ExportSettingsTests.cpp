/*
 * Covers export naming, the stored form of the settings and of an exportable record, and the
 * copying of a stored thumbnail into an export folder. The naming and JSON tests work on plain
 * values, while the last test runs the service on real files and changes one record step by step,
 * so its order matters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "MediaIO/ExportSettings.h"
#include "MediaIO/HighRes/HighResRepresentation.h"
#include "MediaIO/tests/ThumbnailTestSupport.h"

using namespace MediaIO;
using Persistence::ThumbnailComputationStatuses;
namespace fs = std::filesystem;

namespace {

// The uuid is built from the id, so a test can recognize when a name fell back to it.
HighResRepresentation record(std::int64_t id, std::optional<std::string> fileName,
                             std::optional<std::string> versionName = std::nullopt) {
    HighResRepresentation r;
    r.id = id;
    r.internalUuid = "UUID-" + std::to_string(id);
    r.fileName = std::move(fileName);
    r.versionName = std::move(versionName);
    return r;
}

} // namespace

TEST(ExportSettings, FileNamesAreNumberedAfterTheFirstOfABaseName) {
    ExportSettings settings;
    // The extension is dropped before names are compared, so the .CR2 and .jpg records share the
    // base "IMG_1". The first keeps it bare and the next ones get 2 and 3 in input order; the map
    // leads from name to record id.
    auto names = settings.exportFileNames({record(1, "IMG_1.CR2"), record(2, "IMG_1.jpg"), record(3, "IMG_1.CR2")});
    EXPECT_EQ(names, (std::map<std::string, std::int64_t>{{"IMG_1", 1}, {"IMG_1 - 2", 2}, {"IMG_1 - 3", 3}}));

    settings.filenameGenerator = ExportSettings::FileNameGenerator::customName;
    // With no custom name set the base is "Custom", and the records' own file names play no part.
    names = settings.exportFileNames({record(1, "a"), record(2, "b"), record(3, "c")});
    EXPECT_EQ(names, (std::map<std::string, std::int64_t>{{"Custom", 1}, {"Custom - 2", 2}, {"Custom - 3", 3}}));
}

TEST(ExportSettings, BaseNamesByGenerator) {
    ExportSettings settings;
    settings.filenameGenerator = ExportSettings::FileNameGenerator::filenameAndVersion;
    EXPECT_EQ(settings.exportBaseName(record(1, "a.tif", "Edit")), "a Edit");
    // A missing file name leaves its part empty but keeps the separating space; the uuid steps in
    // only when the version is missing too, as in the next check.
    EXPECT_EQ(settings.exportBaseName(record(2, std::nullopt, "Edit")), " Edit");
    EXPECT_EQ(settings.exportBaseName(record(3, std::nullopt)), "UUID-3");
    settings.filenameGenerator = ExportSettings::FileNameGenerator::filename;
    // An empty name is still a name, so there is no fallback to the uuid as there is for an absent
    // one.
    EXPECT_EQ(settings.exportBaseName(record(4, std::string())), "");
    EXPECT_EQ(settings.exportBaseName(record(5, std::nullopt)), "UUID-5");
    // The dot belongs to the folder part, so nothing is cut off as an extension.
    EXPECT_EQ(settings.exportBaseName(record(6, "dir.v2/file")), "dir.v2/file");
}

TEST(ExportSettings, StoredFormRoundTripsAndRefusesUnknownValues) {
    ExportSettings settings;
    Platform::JSON j = settings;
    // Unset optional settings leave no key behind.
    EXPECT_EQ(j.dump(), R"({"exportFileType":0,"exportMetaSet":0,"filenameGenerator":0})");
    EXPECT_EQ(j.get<ExportSettings>(), settings);
    settings.previewSize = ExportSettings::ExportPreviewSize::custom;
    settings.customSize = 1600;
    settings.customName = "Trip";
    EXPECT_EQ(Platform::JSON(settings).get<ExportSettings>(), settings);
    EXPECT_NE(Platform::JSON(settings).get<ExportSettings>().hash(), ExportSettings().hash());

    // A number outside the known cases is refused, and so is the missing exportMetaSet in the next
    // check; neither is replaced by a default.
    EXPECT_THROW(Platform::JSON::parse(R"({"exportFileType":7,"exportMetaSet":0,"filenameGenerator":0})").get<ExportSettings>(),
                 Platform::DecodingError);
    EXPECT_THROW(Platform::JSON::parse(R"({"exportFileType":0,"filenameGenerator":0})").get<ExportSettings>(),
                 Platform::DecodingError);
    // The lookup goes by exact value and does not round: 1920 finds nothing, 1980 gives
    // sizeFullHD.
    EXPECT_FALSE(exportableSize(1920));
    EXPECT_FALSE(exportableSize(3840));
    EXPECT_EQ(exportableSize(1980), ExportableSizes::sizeFullHD);
}

TEST(ExportableRepresentation, StoredFormKeepsTheStatusesAsTexts) {
    ExportableRepresentation r;
    r.id = 3;
    r.internalUuid = "ABCDEF";
    r.thumbnailComputationStatus = {ThumbnailComputationStatuses::heicFormat, ThumbnailComputationStatuses::mediumIsPresent};
    Platform::JSON j = r;
    EXPECT_FALSE(j.contains("fileName"));
    EXPECT_EQ(j.at("thumbnailComputationStatus").size(), 2u);
    EXPECT_EQ(j.get<ExportableRepresentation>(), r);
    // The status list is required even though the file name may be absent.
    EXPECT_THROW(Platform::JSON::parse(R"({"id":1,"internalUuid":"x"})").get<ExportableRepresentation>(),
                 Platform::DecodingError);
}

TEST(ExportThumbnails, TheBestStoredThumbnailIsCopiedUnderAFreeJpgName) {
    MediaIOTest::ServiceFixture fixture;
    ExportableRepresentation r;
    r.id = 1;
    r.internalUuid = "ABCDEF";
    r.sourceId = 5;
    r.fileName = "IMG.CR2";
    r.thumbnailComputationStatus = {ThumbnailComputationStatuses::heicFormat, ThumbnailComputationStatuses::mediumIsPresent};
    // Dereferenced without a check, which works because the source id is given and the uuid has
    // the four characters its buckets need.
    auto stored = *fixture.images->thumbnailURL(5, "ABCDEF", Core::ThumbnailsSize::medium, Core::ThumbnailFormat::HEIC);
    MediaIOTest::writeJPEG(stored, 20, 20);

    auto folder = fixture.dir.path() / "export";
    fs::create_directories(folder);
    // Occupies the first two candidate names, so the export has to move on to "IMG 2.jpg". These
    // images are 4 by 4 and the stored one 20 by 20, which lets the size comparison below tell
    // them apart.
    MediaIOTest::writeJPEG(folder / "IMG.jpg", 4, 4);
    MediaIOTest::writeJPEG(folder / "IMG 1.jpg", 4, 4);
    fixture.service->exportThumbnail(r, folder);
    EXPECT_EQ(fs::file_size(folder / "IMG 2.jpg"), fs::file_size(stored));

    // copyThumbnail takes the target as given: it refuses an existing file where exportThumbnail
    // would look for a free name.
    EXPECT_THROW(fixture.service->copyThumbnail(r, folder / "IMG.jpg"), fs::filesystem_error);
    fixture.service->copyThumbnail(r, folder / "copy.heic");
    EXPECT_TRUE(fs::exists(folder / "copy.heic"));

    // Without a presence flag the large JPEG is wanted; it is missing, so the copy fails.
    r.thumbnailComputationStatus = {};
    EXPECT_THROW(fixture.service->exportThumbnail(r, folder), fs::filesystem_error);
    r.sourceId.reset();
    fixture.service->exportThumbnail(r, folder); // no location: nothing, no error

    // Source id and statuses are restored first; without them the export would stop before it
    // reached the file name.
    r.sourceId = 5;
    r.fileName = "../../escape.CR2";
    r.thumbnailComputationStatus = {ThumbnailComputationStatuses::heicFormat, ThumbnailComputationStatuses::mediumIsPresent};
    fixture.service->exportThumbnail(r, folder);
    // Each "/" became "_", so the name stays one component and the file lands inside the export
    // folder.
    EXPECT_TRUE(fs::exists(folder / ".._.._escape.jpg"));
}
