/*
 * Checks how a representation record is filled from a database row or JSON, and what is derived
 * from it: master file path, source type, pixel size, image type and a printed description. The
 * small cell builders assemble rows in memory, so no database is opened. Four values are required
 * in both forms, and the tests remove them one at a time to show that reading then fails, whereas
 * optional values simply stay empty.
 */
#include <gtest/gtest.h>

#include <memory>

#include "CorePersistence/Database/DatabaseError.h"
#include "CorePersistence/Database/Row.h"
#include "MediaIO/HighRes/HighResRepresentation.h"

using namespace MediaIO;
using CorePersistence::DatabaseValue;

namespace {

using Cell = std::pair<std::string, DatabaseValue>;
// Wrapping the argument in Storage first fixes which kind of value is held, so an integer cell
// cannot turn into a real one by conversion.
DatabaseValue integer(std::int64_t v) { return DatabaseValue(DatabaseValue::Storage(v)); }
DatabaseValue real(double v) { return DatabaseValue(DatabaseValue::Storage(v)); }
DatabaseValue text(const std::string& v) { return DatabaseValue(DatabaseValue::Storage(v)); }

// Names and values are matched by position, so both lists must grow together in the loop.
CorePersistence::Row row(const std::vector<Cell>& cells) {
    auto names = std::make_shared<std::vector<std::string>>();
    std::vector<DatabaseValue> values;
    for (const auto& [name, value] : cells) {
        names->push_back(name);
        values.push_back(value);
    }
    return CorePersistence::Row(names, values);
}

// The smallest row that decodes. Tests append optional cells to it or take one away, so a failure
// can be traced to the cell that was changed.
std::vector<Cell> requiredCells() {
    return {{"id", integer(7)}, {"internalUuid", text("ABCD-1")}, {"hasPreview", integer(1)},
            {"adjustmentStatus", integer(4)}};
}

HighResRepresentation master(std::optional<std::string> volume, std::optional<std::string> folder,
                             std::optional<std::string> path) {
    HighResRepresentation r;
    r.volumeUrl = std::move(volume);
    r.masterFolderRelativePath = std::move(folder);
    r.masterPath = std::move(path);
    return r;
}

} // namespace

TEST(HighResRepresentation, ReadsColumnsByNameAndLeavesMissingOnesEmpty) {
    auto cells = requiredCells();
    cells.push_back({"sourceType", integer(5)});
    // One dimension is stored as a real and the other as an integer, since a numeric column may
    // deliver either; the height of 4000 has to arrive as 4000.0.
    cells.push_back({"pixelWidth", real(6000)});
    cells.push_back({"pixelHeight", integer(4000)});
    cells.push_back({"masterOrientation", integer(6)});
    cells.push_back({"orientation", integer(3)}); // the repository's name, not the record's
    cells.push_back({"cameraModel", DatabaseValue::null()});
    cells.push_back({"editOrigin", integer(2)});
    cells.push_back({"referenced", integer(1)});
    auto r = HighResRepresentation::decode(row(cells));
    EXPECT_EQ(r.id, 7);
    EXPECT_EQ(r.internalUuid, "ABCD-1");
    EXPECT_TRUE(r.hasPreview);
    EXPECT_EQ(r.adjustmentStatus.rawValue, 4u);
    EXPECT_EQ(r.sourceType, 5);
    EXPECT_EQ(r.pixelHeight, 4000.0);
    EXPECT_EQ(r.masterOrientation, 6);
    EXPECT_FALSE(r.representationOrientation);
    EXPECT_FALSE(r.cameraModel);
    EXPECT_EQ(r.editOrigin, Persistence::EditOriginSoftware::ON1);
    EXPECT_EQ(r.referenced, true);
    EXPECT_FALSE(r.sourceId);
    EXPECT_EQ(r.resolvedSourceType(), Persistence::SourceType::Finder);
}

TEST(HighResRepresentation, ARowWithoutARequiredValueIsNotRead) {
    for (const char* missing : {"id", "internalUuid", "hasPreview", "adjustmentStatus"}) {
        // Two variants of the same row: one lacks the column entirely, the other has it with a
        // null value. Both must be refused, so a null is not turned into a default.
        std::vector<Cell> withoutColumn, withNull;
        for (const auto& cell : requiredCells()) {
            if (cell.first != missing)
                withoutColumn.push_back(cell);
            withNull.push_back(cell.first == missing ? Cell{cell.first, DatabaseValue::null()} : cell);
        }
        EXPECT_THROW(HighResRepresentation::decode(row(withoutColumn)), CorePersistence::RowDecodingError) << missing;
        EXPECT_THROW(HighResRepresentation::decode(row(withNull)), CorePersistence::RowDecodingError) << missing;
    }
    auto cells = requiredCells();
    // An optional column may be absent, but a value outside the known set makes the whole row fail
    // instead of leaving the field empty.
    cells.push_back({"editOrigin", integer(99)});
    EXPECT_THROW(HighResRepresentation::decode(row(cells)), CorePersistence::RowDecodingError);
}

TEST(HighResRepresentation, MasterFileURL) {
    struct Case {
        HighResRepresentation r;
        std::optional<std::string> path;
    };
    // The volume is a percent-encoded file URL, while folder and file name are plain text. The
    // result is decoded and normalised: My%20Disk becomes My Disk, and 2023/../2024 collapses to
    // 2024. A missing part or another URL scheme gives no path.
    const std::vector<Case> cases{
        {master("file:///Volumes/Photos/", "2023/Trip", "IMG_0001.CR3"), "/Volumes/Photos/2023/Trip/IMG_0001.CR3"},
        {master("file:///Volumes/Photos/", "2023/../2024", "IMG_0001.CR3"), "/Volumes/Photos/2024/IMG_0001.CR3"},
        {master("file:///Volumes/My%20Disk", "a", "b.jpg"), "/Volumes/My Disk/a/b.jpg"},
        {master(std::nullopt, "a", "b.jpg"), std::nullopt},
        {master("file:///v", std::nullopt, "b.jpg"), std::nullopt},
        {master("file:///v", "a", std::nullopt), std::nullopt},
        {master("https://example.com/v", "a", "b.jpg"), std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = c.r.fullMasterPathUrl();
        EXPECT_EQ(url ? std::optional<std::string>(url->string()) : std::nullopt, c.path)
            << c.r.volumeUrl.value_or("-");
    }
}

TEST(HighResRepresentation, DerivedValues) {
    HighResRepresentation r;
    EXPECT_FALSE(r.resolvedSourceType());
    EXPECT_FALSE(r.pixelSize());
    // An unrecognised number and the explicit Unknown type differ: 8 resolves to nothing, 9
    // resolves to Unknown.
    r.sourceType = 8;
    EXPECT_FALSE(r.resolvedSourceType());
    r.sourceType = 9;
    EXPECT_EQ(r.resolvedSourceType(), Persistence::SourceType::Unknown);
    r.pixelWidth = 30;
    // A width without a height gives no size, so callers do not see a half-filled one.
    EXPECT_FALSE(r.pixelSize());
    r.pixelHeight = 20;
    ASSERT_TRUE(r.pixelSize());
    EXPECT_EQ(r.pixelSize()->width, 30);
    // Without a master path the type must equal what the lookup gives for no extension at all; the
    // next path shows that upper-case extensions are recognised.
    EXPECT_EQ(r.masterImageType(), CatalogKit::ImageTypes::fromFileExtension(std::nullopt));
    r.masterPath = "IMG.DNG";
    EXPECT_EQ(r.masterImageType(), CatalogKit::ImageType::DNG);
}

TEST(HighResRepresentation, Description) {
    HighResRepresentation r;
    // Unset fields do not share one placeholder: the source type prints -1, file name and size
    // print a dash, and the others print a question mark.
    EXPECT_EQ(r.description(), "HighResRepresentation\n - sType:-1\n - fileName:-\n - rotation:?\n - rOrient:?\n"
                               " - mOrient:?\n - size:-\n - fullSize:?\n - masterPath:?\n - masterPreviewPath:?\n"
                               " - fullmasterPathUrl:?\n - volumeUrl:?\n - masterFolderRelativePath:?");
    r = master("file:///V/", "f", "m.jpg");
    r.sourceType = 5;
    r.fileName = "m.jpg";
    r.rotation = 90;
    // Nine lies outside the valid orientations 1 to 8, so it prints as a dash, while an unset
    // orientation prints as a question mark.
    r.representationOrientation = 9;
    r.masterOrientation = 6;
    r.pixelWidth = 6000;
    r.pixelHeight = 4000;
    EXPECT_EQ(r.description(), "HighResRepresentation\n - sType:5\n - fileName:m.jpg\n - rotation:90\n - rOrient:-\n"
                               " - mOrient:RightTop\n - size:↔︎:6000.000 ↕︎:4000.000\n - fullSize:?\n"
                               " - masterPath:m.jpg\n - masterPreviewPath:?\n - fullmasterPathUrl:/V/f/m.jpg\n"
                               " - volumeUrl:file:///V/\n - masterFolderRelativePath:f");
    // Runs one step past both ends of the valid range, so 0 and 9 must give the dash and 1 to 8
    // must not.
    for (std::int64_t o = 0; o <= 9; ++o)
        EXPECT_EQ(exifOrientationName(o) == "-", o < 1 || o > 8) << o;
    EXPECT_EQ(exifOrientationName(1), "TopLeft");
    EXPECT_EQ(exifOrientationName(8), "LeftBottom");
}

TEST(HighResRepresentation, JSONWritesOnlyWhatIsSetAndReadsItBack) {
    HighResRepresentation r;
    r.id = 3;
    r.internalUuid = "U";
    Platform::JSON j = r;
    // The four required values are written even when they still hold their defaults, here false
    // and 0, because reading the object back fails without them.
    EXPECT_EQ(j, Platform::JSON::parse(R"({"id":3,"internalUuid":"U","hasPreview":false,"adjustmentStatus":0})"));
    EXPECT_EQ(j.get<HighResRepresentation>(), r);

    r.sourceId = 12;
    r.fileName = "a.jpg";
    r.type = Persistence::RepresentationType::Version;
    r.quilloFidelity = Persistence::VersionThumbnailFidelity::high;
    // A fractional width shows that sizes survive the round trip without being cut to integers.
    r.pixelWidth = 10.5;
    r.masterOrientation = 6;
    r.referenced = false;
    r.duration = 2.5;
    r.captureDate = Platform::dateWithTimeIntervalSince1970(1700000000);
    j = r;
    EXPECT_EQ(j.get<HighResRepresentation>(), r);

    // A null counts as absent for an optional field, and an unknown key is ignored, so neither
    // stops the read.
    auto withNulls = Platform::JSON::parse(R"({"id":3,"internalUuid":"U","hasPreview":true,"adjustmentStatus":8,
        "fileName":null,"unknownKey":1})");
    auto decoded = withNulls.get<HighResRepresentation>();
    EXPECT_FALSE(decoded.fileName);
    EXPECT_EQ(decoded.adjustmentStatus.rawValue, 8u);
    for (const char* key : {"id", "internalUuid", "hasPreview", "adjustmentStatus"}) {
        // Erases from a fresh copy on each pass, so exactly one required key is missing at a time.
        auto missing = withNulls;
        missing.erase(key);
        EXPECT_ANY_THROW(missing.get<HighResRepresentation>()) << key;
    }
}
