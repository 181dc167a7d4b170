#include <gtest/gtest.h>

#include <regex>
#include <unordered_set>

#include "CatalogFixture.h"
#include "Persistence/Models/App/Representation/Representation.h"

using namespace Persistence;
using namespace CorePersistence;

namespace {

class RepresentationRecord : public PersistenceTests::CatalogFixture {
protected:
    Representation stored(Database& db, std::int64_t masterId) {
        Representation r(6000, 4000);
        r.externalId = "V1";
        r.type = RepresentationType::VirtualCopy;
        r.fileName = "IMG_1.CR2";
        r.captureDate = *Platform::dateFromDatabaseString("2023-05-01 14:03:22.120");
        r.captureDateOffset = 7200;
        r.captureDateTimeZoneID = "Europe/Paris";
        r.previewPath = "/p.jpg";
        r.fullSizePreviewPath = "/full.jpg";
        r.pyramidPreviewPath = "/pyr.tif";
        r.hasPreview = true;
        r.quilloOrigin = VersionThumbnailOrigin::preview(PreviewQuality::largeSize);
        r.quilloFidelity = VersionThumbnailFidelity::high;
        r.orientation = 6;
        r.rotation = 90;
        r.thumbnailComputationStatus = {ThumbnailComputationStatuses::noError,
                                        ThumbnailComputationStatuses::storyboardImageIsPresent};
        r.adjustmentStatus = AdjustmentStatus{AdjustmentStatus::develop, AdjustmentStatus::geometry};
        r.crop = "0.1000:0.2000:0.5000:0.6000";
        r.straighten = 1.5;
        r.masterId = masterId;
        r.sourceId = 1;
        r.status = RecordStatus::active;
        r.changeTag = 12;
        r.editOrigin = EditOriginSoftware::Affinity;
        r.masterMediaFileType = MediaFileTypes::video;
        r.renderSignature = "sig";
        r.renderSignatureKind = "fileStat";
        insert(db, r);
        return r;
    }

    // The selection with one position replaced by a literal.
    static std::string selectionWith(std::size_t position, const std::string& literal) {
        std::string sql;
        for (std::size_t i = 0; i < 40; ++i)
            sql += (i ? ", " : "") +
                   (i == position ? literal : quoteIdentifier(Representation::Columns::all()[i]));
        return "SELECT " + sql + " FROM representation";
    }
};

} // namespace

TEST_F(RepresentationRecord, RoundTripsEveryFieldThroughTheFortyColumnSelection) {
    auto [written, back] = write([&](Database& db) {
        auto r = stored(db, insertMaster(db));
        return std::pair{r, fetchOne<Representation>(db, *r.id)};
    });
    ASSERT_TRUE(written.id);
    ASSERT_TRUE(back);
    EXPECT_EQ(recordToJSON(*back), recordToJSON(written));
    EXPECT_EQ(back->captureDateOffset, 7200);
    EXPECT_EQ(back->captureDateTimeZoneID, "Europe/Paris");
    EXPECT_EQ(back->quilloOrigin, VersionThumbnailOrigin::preview(PreviewQuality::largeSize));
    EXPECT_TRUE(back->thumbnailComputationStatus.contains(ThumbnailComputationStatuses::storyboardImageIsPresent));
    // Stored in the record layer's date form.
    EXPECT_EQ(read([](Database& db) { return db.fetchValue<std::string>("SELECT captureDate FROM representation"); }),
              "2023-05-01 14:03:22.120");
    EXPECT_EQ(read([](Database& db) {
                  return db.fetchValue<std::int64_t>("SELECT thumbnailComputationStatus FROM representation");
              }),
              4294967297);
}

TEST_F(RepresentationRecord, SelectionOrderDiffersFromTheTablesOwnOrder) {
    auto physical = read([](Database& db) { return db.columns("representation"); });
    ASSERT_EQ(physical.size(), 40u);
    std::vector<std::string> selection(Representation::Columns::all().begin(), Representation::Columns::all().end());
    std::vector<std::string> names;
    for (const auto& c : physical)
        names.push_back(c.name);
    EXPECT_NE(names, selection);
    std::sort(names.begin(), names.end());
    std::sort(selection.begin(), selection.end());
    EXPECT_EQ(names, selection); // the same 40 columns
    EXPECT_EQ(Representation::Columns::all()[15], std::string("fullSizePreviewPath"));
    EXPECT_EQ(Representation::Columns::all()[38], std::string("captureDateOffset"));
    EXPECT_EQ(Representation::Columns::named("crop"), "crop");
    EXPECT_FALSE(Representation::Columns::named("Crop"));
}

TEST_F(RepresentationRecord, RowsWithoutTheZoneColumnsStillDecode) {
    write([&](Database& db) { stored(db, insertMaster(db)); });
    for (std::size_t count : {38u, 39u}) {
        std::string sql;
        for (std::size_t i = 0; i < count; ++i)
            sql += (i ? ", " : "") + quoteIdentifier(Representation::Columns::all()[i]);
        auto rows = read([&](Database& db) { return fetchAllSQL<Representation>(db, "SELECT " + sql + " FROM representation"); });
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_FALSE(rows[0].captureDateOffset);
        EXPECT_FALSE(rows[0].captureDateTimeZoneID);
        EXPECT_EQ(rows[0].renderSignatureKind, "fileStat");
    }
    EXPECT_THROW(read([](Database& db) { return fetchAllSQL<Representation>(db, "SELECT id, externalId FROM representation"); }),
                 RowDecodingError);
}

TEST_F(RepresentationRecord, ColumnValuesDecodeByTheirRules) {
    write([&](Database& db) { stored(db, insertMaster(db)); });
    struct Case {
        std::size_t position;
        std::string literal;
        bool decodes;
        std::function<void(const Representation&)> check;
    };
    std::vector<Case> cases{
        {3, "42", true, [](const Representation& r) { EXPECT_EQ(r.type, RepresentationType::Unknown); }},
        {3, "-2", true, [](const Representation& r) { EXPECT_EQ(r.type, RepresentationType::Unknown); }},
        {3, "-1", true, [](const Representation& r) { EXPECT_EQ(r.type, RepresentationType::Unknown); }},
        {3, "5", true, [](const Representation& r) { EXPECT_EQ(r.type, RepresentationType::Variant); }},
        {33, "2", true, [](const Representation& r) { EXPECT_EQ(r.masterMediaFileType, MediaFileTypes::image); }},
        {6, "'not a date'", true, [](const Representation& r) { EXPECT_FALSE(r.captureDate); }},
        {25, "4294967295", true,
         [](const Representation& r) { EXPECT_EQ(r.adjustmentStatus.rawValue, 0xFFFFFFFFu); }},
        {10, "98", true,
         [](const Representation& r) { EXPECT_EQ(r.quilloOrigin, VersionThumbnailOrigin::preview(PreviewQuality::unknown)); }},
        {10, "NULL", true, [](const Representation& r) { EXPECT_FALSE(r.quilloOrigin); }},
        {24, "(1 << 40) | 2", true,
         [](const Representation& r) {
             EXPECT_EQ(r.thumbnailComputationStatus,
                       ThumbnailComputationStatusSet{ThumbnailComputationStatuses::noFullSizePreviewPath});
         }},
        {25, "-1", false, nullptr},
        {25, "4294967296", false, nullptr},
        {28, "7", false, nullptr},
        {30, "9", false, nullptr},
        {30, "0", false, nullptr},
        {10, "'text'", false, nullptr},
        {11, "4", false, nullptr},
        {2, "NULL", false, nullptr},
        {9, "NULL", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " = " + c.literal);
        auto sql = selectionWith(c.position, c.literal);
        if (!c.decodes) {
            EXPECT_THROW(read([&](Database& db) { return fetchAllSQL<Representation>(db, sql); }), RowDecodingError);
            continue;
        }
        auto rows = read([&](Database& db) { return fetchAllSQL<Representation>(db, sql); });
        ASSERT_EQ(rows.size(), 1u);
        c.check(rows[0]);
    }
}

TEST(RepresentationValues, FreshRepresentationDefaults) {
    Representation a, b;
    EXPECT_TRUE(std::regex_match(a.internalUuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_NE(a.internalUuid, b.internalUuid);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.type, RepresentationType::Unknown);
    EXPECT_EQ(a.status, RecordStatus::synchronized);
    EXPECT_EQ(a.masterMediaFileType, MediaFileTypes::image);
    EXPECT_EQ(a.thumbnailComputationStatus.bitWord(), 1);
    EXPECT_FALSE(a.id);
    Platform::JSON j = a;
    EXPECT_FALSE(j.contains("id"));
    EXPECT_EQ(j.at("externalId"), "");
    EXPECT_EQ(j.at("thumbnailComputationStatus"), Platform::JSON::array({"noError"}));
    Representation sized(10, 20);
    EXPECT_EQ(sized.pixelSize(), (Master::Size{10, 20}));
}

TEST(RepresentationValues, IdentityIsTheInternalUuid) {
    Representation a, b;
    b.internalUuid = a.internalUuid;
    a.id = 1;
    b.id = 2;
    b.fileName = "other";
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Representation>()(a), std::hash<Representation>()(b));
    Representation c;
    c.id = 1;
    EXPECT_NE(a, c);
    std::unordered_set<Representation> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

TEST(RepresentationValues, KeyedDocumentRoundTripAndRequiredKeys) {
    Representation r(3, 4);
    r.id = 9;
    r.quilloOrigin = VersionThumbnailOrigin::of(VersionThumbnailOrigin::Kind::master);
    r.editOrigin = EditOriginSoftware::Nitro;
    r.captureDate = *Platform::dateFromDatabaseString("2020-01-02 03:04:05.500");
    Platform::JSON j = r;
    EXPECT_EQ(j.at("quilloOrigin"), (Platform::JSON{{"rawValue", 0}}));
    auto back = j.get<Representation>();
    EXPECT_EQ(recordToJSON(back), recordToJSON(r));
    for (const char* key : {"externalId", "internalUuid", "type", "hasPreview", "pixelWidth", "pixelHeight",
                            "thumbnailComputationStatus", "adjustmentStatus", "status", "masterMediaFileType"}) {
        auto missing = j;
        missing.erase(key);
        EXPECT_THROW(missing.get<Representation>(), Platform::DecodingError) << key;
    }
    auto bad = j;
    bad["quilloOrigin"] = Platform::JSON{{"rawValue", "x"}};
    EXPECT_THROW(bad.get<Representation>(), Platform::DecodingError);
    bad = j;
    bad["thumbnailComputationStatus"] = Platform::JSON::array({"tinyIsPresent", "nope"});
    EXPECT_THROW(bad.get<Representation>(), Platform::DecodingError);
}

TEST(RepresentationValues, DerivedValues) {
    Representation r;
    for (auto [value, expected] : std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>{
             {0, std::nullopt}, {9, std::nullopt}, {-3, std::nullopt}, {6, 6}, {1, 1}, {8, 8}}) {
        r.orientation = value;
        EXPECT_EQ(r.imageOrientation(), expected) << value;
    }
    r.orientation.reset();
    EXPECT_FALSE(r.imageOrientation());

    EXPECT_FALSE(r.hasThumbnailFingerprintSignature());
    r.renderSignatureKind = "thumbnailFingerprint";
    EXPECT_TRUE(r.hasThumbnailFingerprintSignature());
    r.renderSignatureKind = "ThumbnailFingerprint";
    EXPECT_FALSE(r.hasThumbnailFingerprintSignature());

    for (auto [rotation, turns] : std::vector<std::pair<std::int64_t, int>>{
             {0, 0}, {90, 1}, {180, 2}, {270, 3}, {360, 0}, {450, 1}, {-90, 3}, {-180, 2}, {45, 0}, {630, 3}}) {
        r.rotation = rotation;
        EXPECT_EQ(r.rotationQuarterTurns(), turns) << rotation;
    }
    r.rotation.reset();
    EXPECT_FALSE(r.rotationQuarterTurns());

    for (auto [crop, rect] : std::vector<std::pair<std::string, std::optional<Representation::Rect>>>{
             {"0.1:0.2:0.3:0.4", Representation::Rect{0.1, 0.2, 0.3, 0.4}},
             {"0:0:1:1", Representation::Rect{0, 0, 1, 1}},
             {"0.1:0.2:0.3", std::nullopt},
             {"0.1:0.2:0.3:0.4:0.5", std::nullopt},
             {"0.1:x:0.3:0.4", std::nullopt},
             {"0.1::0.3:0.4", std::nullopt},
             {"", std::nullopt}}) {
        r.crop = crop;
        EXPECT_EQ(r.cropRectangle(), rect) << crop;
    }

    r.fileName = "a.jpg";
    r.type = RepresentationType::Version;
    r.pixelWidth = 100;
    r.pixelHeight = 50.5;
    EXPECT_EQ(r.debugDescription(), "a.jpg - type:Version size:\u2194\uFE0E:100.000 \u2195\uFE0E:50.500");

    EXPECT_FALSE(r.originDescription());
    r.quilloFidelity = VersionThumbnailFidelity::high;
    EXPECT_TRUE(r.fidelityDescription());
}

TEST(RepresentationValues, PreviewKeyPathsAndEditingApplications) {
    const auto& paths = Representation::previewKeyPaths();
    Representation r;
    r.fullSizePreviewPath = "1";
    r.pyramidPreviewPath = "2";
    r.previewPath = "3";
    r.thumbnailPath = "4";
    r.miniThumbnailPath = "5";
    std::string order;
    for (const auto& p : paths)
        order += *(r.*(p.keyPath));
    EXPECT_EQ(order, "12345");
    EXPECT_EQ(paths[1].previewQuality, PreviewQuality::embedded);
    EXPECT_EQ(paths[1].fileType, Representation::QualifiedKeyPath::FileType::pyramid);
    EXPECT_EQ(paths[4].previewQuality, PreviewQuality::miniSize);

    EXPECT_FALSE(Representation::editingApplicationName(std::nullopt));
    EXPECT_FALSE(Representation::editingApplicationName(std::string("jpg")));
    EXPECT_EQ(Representation::editingApplicationName(std::string("PSD")), "Adobe Photoshop");
    EXPECT_EQ(Representation::editingApplicationName(std::string("psb")), "Adobe Photoshop");
    EXPECT_EQ(Representation::editingApplicationName(std::string("afphoto")), "Affinity Photo");
    EXPECT_EQ(Representation::editingApplicationName(std::string("pxd")), "Pixelmator Pro");
}

TEST(RepresentationValues, AssociationsJoinThroughTheirLegs) {
    EXPECT_EQ(Representation::Associations::keywords().joinSQL("representation", false),
              " LEFT JOIN \"representationKeyword\" AS \"representationKeyword\" ON "
              "\"representationKeyword\".\"representationId\" = \"representation\".\"id\" LEFT JOIN \"keyword\" "
              "AS \"keywords\" ON \"keywords\".\"id\" = \"representationKeyword\".\"keywordId\"");
    EXPECT_EQ(Representation::Associations::source().joinSQL("representation", true),
              " JOIN \"source\" AS \"source\" ON \"source\".\"id\" = \"representation\".\"sourceId\"");
    EXPECT_TRUE(Representation::Associations::faces().isToMany());
    EXPECT_FALSE(Representation::Associations::volume().isToMany());
}

TEST_F(RepresentationRecord, EveryAssociationJoinsOnTheMigratedSchema) {
    write([&](Database& db) { stored(db, insertMaster(db)); });
    using A = Representation::Associations;
    for (const Association* a :
         {&A::metadata(), &A::exif(), &A::iptc(), &A::socialMetadata(), &A::videoMetadataEx(), &A::master(),
          &A::instant(), &A::volume(), &A::source(), &A::representationDates(), &A::representationKeywords(),
          &A::keywords(), &A::representationFaces(), &A::faces(), &A::representationNodes(), &A::nodes()}) {
        SCOPED_TRACE(a->key);
        EXPECT_NO_THROW(read([&](Database& db) {
            return db.fetchAll("SELECT representation.id FROM representation" + a->joinSQL("representation", false));
        }));
    }
    auto volumeName = read([](Database& db) {
        return db.fetchValue<std::string>("SELECT volume.name FROM representation" +
                                          A::volume().joinSQL("representation", true));
    });
    EXPECT_EQ(volumeName, "Disk");
}

// ---- value types

TEST(RepresentationValueTypes, RawValues) {
    EXPECT_FALSE(recordStatusFromRaw(4));
    EXPECT_FALSE(recordStatusFromRaw(-1));
    EXPECT_EQ(recordStatusFromRaw(2), RecordStatus::synchronized);
    EXPECT_EQ(RepresentationTypes::fromRawValue(-1), RepresentationType::Unknown);
    EXPECT_FALSE(RepresentationTypes::fromRawValue(6));
    EXPECT_EQ(static_cast<int>(RepresentationType::Variant), 5);
    EXPECT_FALSE(EditOriginSoftwares::fromRawValue(0));
    EXPECT_FALSE(EditOriginSoftwares::fromRawValue(7));
    EXPECT_EQ(EditOriginSoftwares::fromRawValue(6), EditOriginSoftware::Affinity);
    EXPECT_EQ(EditOriginSoftwares::allCases().size(), 6u);
    EXPECT_EQ(EditOriginSoftwares::displayName(EditOriginSoftware::ON1), "ON1 Photo RAW");
    EXPECT_EQ(EditOriginSoftwares::iconImageName(EditOriginSoftware::Nitro), "NitroPDF");
    EXPECT_EQ(EditOriginSoftwares::applicationBundleNames(EditOriginSoftware::DXOPhotoLab).size(), 6u);
    EXPECT_EQ(EditOriginSoftwares::applicationBundleNames(EditOriginSoftware::TopazPhotoAI),
              std::set<std::string>{"Topaz Photo AI.app"});
    EXPECT_THROW(Platform::JSON(7).get<EditOriginSoftware>(), Platform::DecodingError);
    EXPECT_THROW(Platform::JSON(6).get<RepresentationType>(), Platform::DecodingError);
    EXPECT_EQ(Platform::JSON(-1).get<RepresentationType>(), RepresentationType::Unknown);
}

TEST(RepresentationValueTypes, SoftwareNames) {
    struct Case {
        std::string name;
        std::optional<EditOriginSoftware> expected;
    };
    for (const auto& c : std::vector<Case>{{"DxO PureRAW 4.1", EditOriginSoftware::DxOPureRAW},
                                           {"dxo pureraw", EditOriginSoftware::DxOPureRAW},
                                           {"DXO PURERAW 3", EditOriginSoftware::DxOPureRAW},
                                           {"Topaz Photo AI 2.4", EditOriginSoftware::TopazPhotoAI},
                                           {"DxO PhotoLab 7", std::nullopt},
                                           {" DxO PureRAW", std::nullopt},
                                           {"", std::nullopt}})
        EXPECT_EQ(EditOriginSoftwares::fromSoftwareName(c.name), c.expected) << c.name;
}

TEST(RepresentationValueTypes, AdjustmentStatusFlagsAndTexts) {
    EXPECT_EQ(AdjustmentStatus(12).localizedDescription(), "Development adjustments\nGeometry adjustments");
    EXPECT_EQ(AdjustmentStatus(1).localizedDescription(), "");
    EXPECT_EQ(AdjustmentStatus(0).localizedDescription(), "No adjustments");
    EXPECT_EQ(AdjustmentStatus(0x7C).localizedDescription(),
              "Development adjustments\nGeometry adjustments\nEffect layer adjustments\nNative "
              "adjustments\nMore complex adjustments");
    AdjustmentStatus::Stack stack;
    EXPECT_TRUE(AdjustmentStatus::fromAdjustments(stack).isEmpty());
    stack.isCropped = true;
    stack.hasNonSupportedAdjustments = true;
    EXPECT_EQ(AdjustmentStatus::fromAdjustments(stack), (AdjustmentStatus{AdjustmentStatus::geometry, AdjustmentStatus::nonSupported}));
    AdjustmentStatus s{AdjustmentStatus::develop};
    s.insert(AdjustmentStatus::native);
    EXPECT_TRUE(s.contains(AdjustmentStatus::native));
    s.remove(AdjustmentStatus::develop);
    EXPECT_EQ(s.rawValue, 32u);
    EXPECT_EQ(s.united(AdjustmentStatus(4)).intersected(AdjustmentStatus(4)).rawValue, 4u);
}

TEST(RepresentationValueTypes, ThumbnailOriginStoredForm) {
    using K = VersionThumbnailOrigin::Kind;
    struct Case {
        std::int64_t stored;
        VersionThumbnailOrigin origin;
        bool roundTrips;
    };
    for (const auto& c : std::vector<Case>{{0, VersionThumbnailOrigin::of(K::master), true},
                                           {2, VersionThumbnailOrigin::of(K::embeddedPreview), true},
                                           {4, VersionThumbnailOrigin::of(K::oneOnemasterPreview), true},
                                           {99, VersionThumbnailOrigin::preview(PreviewQuality::unknown), true},
                                           {100, VersionThumbnailOrigin::preview(PreviewQuality::miniSize), true},
                                           {104, VersionThumbnailOrigin::preview(PreviewQuality::embedded), true},
                                           {98, VersionThumbnailOrigin::preview(PreviewQuality::unknown), false},
                                           {105, VersionThumbnailOrigin::preview(PreviewQuality::unknown), false},
                                           {-5, VersionThumbnailOrigin::preview(PreviewQuality::unknown), false}}) {
        auto origin = fromDatabaseValue<VersionThumbnailOrigin>(toDatabaseValue(c.stored));
        EXPECT_EQ(origin, c.origin) << c.stored;
        EXPECT_EQ(origin.integerValue() == c.stored, c.roundTrips) << c.stored;
        EXPECT_EQ(Platform::JSON(c.origin).get<VersionThumbnailOrigin>(), c.origin);
    }
    EXPECT_EQ(Platform::JSON(VersionThumbnailOrigin::of(K::master)).dump(), "{\"rawValue\":0}");
    EXPECT_THROW(fromDatabaseValue<VersionThumbnailOrigin>(toDatabaseValue(std::string("2"))), RowDecodingError);
    EXPECT_THROW(fromDatabaseValue<VersionThumbnailOrigin>(toDatabaseValue(2.0)), RowDecodingError);
    EXPECT_THROW(Platform::JSON({{"rawValue", 1.5}}).get<VersionThumbnailOrigin>(), VersionThumbnailOrigin::CodingError);
    EXPECT_EQ(fromDatabaseValue<VersionThumbnailFidelity>(toDatabaseValue(3)), VersionThumbnailFidelity::highButSmaller);
    EXPECT_THROW(fromDatabaseValue<VersionThumbnailFidelity>(toDatabaseValue(4)), RowDecodingError);
}
