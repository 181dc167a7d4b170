#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

#include <zip.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/Utils/CatalogMetadataRecords.h"
#include "CatalogKit/Utils/ExivMetaData.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "CatalogKit/tests/RawFixtures.h"
#include "CatalogKitLogCapture.h"
#include "Core/ImageIO/CGImageSource.h"
#include "MetadataFixtures.h"
#include "Platform/Foundation/DateText.h"
#include "CorePersistence/Database/Database.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;

namespace {

Platform::Date utc(const std::string& text) {
    return *Platform::DateText::parse(text, "yyyy-MM-dd HH:mm:ss", Platform::TimeZone::utc());
}

CatalogKitTest::JPEGMetadata cameraMetadata() {
    CatalogKitTest::JPEGMetadata m;
    m.exif = {{"Exif.Image.Make", "Canon"},
              {"Exif.Image.Model", "EOS R5"},
              {"Exif.Image.Orientation", "6"},
              {"Exif.Image.Copyright", "(c) Ann"},
              {"Exif.Photo.DateTimeOriginal", "2021:05:01 10:00:00"},
              {"Exif.Photo.SubSecTimeOriginal", "5"},
              {"Exif.Photo.OffsetTimeOriginal", "+02:00"},
              {"Exif.Photo.ExposureTime", "1/250"},
              {"Exif.Photo.FNumber", "28/10"},
              {"Exif.Photo.ISOSpeedRatings", "400"},
              {"Exif.Photo.FocalLength", "50/1"},
              {"Exif.GPSInfo.GPSLatitudeRef", "S"},
              {"Exif.GPSInfo.GPSLatitude", "33/1 51/1 0/1"},
              {"Exif.GPSInfo.GPSLongitudeRef", "E"},
              {"Exif.GPSInfo.GPSLongitude", "151/1 12/1 0/1"}};
    m.iptc = {{"Iptc.Application2.ObjectName", "Harbour"},
              {"Iptc.Application2.Byline", "Ann"},
              {"Iptc.Application2.Keywords", "sea"},
              {"Iptc.Application2.City", "Sydney"}};
    m.xmpPacket = CatalogKitTest::xmpPacket("xmp:Label=\"Red\" photoshop:DateCreated=\"2021-05-01T10:00:00+02:00\"");
    return m;
}

} // namespace

TEST(MetaContainerSource, RawValuesAndNames) {
    EXPECT_EQ(MetaContainerSources::fromRawValue(-1), MetaContainerSource::Unknown);
    EXPECT_EQ(MetaContainerSources::fromRawValue(13), std::nullopt);
    EXPECT_EQ(MetaContainerSources::displayName(MetaContainerSource::ApplePhotosNew), "Apple Photos (New)");
    EXPECT_EQ(MetaContainer().debugDescription(), "MetaContainer for unknown image");
}

TEST(MetaContainerInit, SourceFromTheExtension) {
    struct Case {
        const char* path;
        MetaContainerSource source;
    } cases[] = {{"/p/a.jpg", MetaContainerSource::NonRawFile}, {"/p/a.JPG", MetaContainerSource::NonRawFile},
                 {"/p/a.CR2", MetaContainerSource::RawFile},    {"/p/a.mov", MetaContainerSource::videoFile},
                 {"/p/a.txt", MetaContainerSource::Unknown},    {"/p/a", MetaContainerSource::Unknown}};
    for (const auto& c : cases) {
        MetaContainer container(std::string(c.path));
        EXPECT_EQ(container.source, c.source) << c.path;
        EXPECT_EQ(container._imageUrl, std::filesystem::path(c.path));
        EXPECT_EQ(container.UNRATED_STRING, "Unrated");
    }
    MetaContainer video(std::string("/p/a.mov"));
    video._load();
    EXPECT_EQ(video.source, MetaContainerSource::videoFile);
    EXPECT_FALSE(video.exif);
}

TEST(MetaContainerInit, CopiesShareOnlyTheRecords) {
    MetaContainer a;
    a._luminarData = std::make_shared<LuminarPhotoMetadata>();
    a.title = "one";
    MetaContainer b = a;
    b.title = "two";
    EXPECT_EQ(a.title, "one");
    EXPECT_EQ(a._luminarData, b._luminarData);
}

TEST(MetaContainerProperties, CachedAfterASuccessfulReadOnly) {
    QuilloTest::TempDir dir;
    const auto path = dir / "late.jpg";
    MetaContainer container(path.string());
    EXPECT_FALSE(container._imageProperties());
    CatalogKitTest::writeJPEG(path, 30, 20, {});
    auto first = container._imageProperties();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixelWidth(), 30);
    std::filesystem::remove(path);
    EXPECT_TRUE(container._imageProperties());
    EXPECT_FALSE(MetaContainer()._imageProperties());
}

TEST(MetaContainerImageFile, JPEGWithEXIFIPTCAndXMP) {
    QuilloTest::TempDir dir;
    const auto path = dir / "photo.jpg";
    CatalogKitTest::writeJPEG(path, 64, 48, cameraMetadata());
    MetaContainer container(path.string());
    container._load();
    EXPECT_EQ(container.source, MetaContainerSource::NonRawFile);
    EXPECT_EQ(container._typeIdentifier, "public.jpeg");
    EXPECT_EQ(container.title, "Harbour");
    EXPECT_EQ(container.rights, "(c) Ann");
    EXPECT_EQ(container.creator, "Ann");
    ASSERT_TRUE(container.colorTag);
    EXPECT_EQ(*container.colorTag, PhotoColorTag::red);
    ASSERT_TRUE(container.iptc);
    EXPECT_EQ(container.iptc->content.keywords, std::vector<std::string>{"sea"});
    EXPECT_EQ(container.iptc->image.city, "Sydney");
    ASSERT_TRUE(container.exif);
    const auto& e = *container.exif;
    EXPECT_EQ(e._originalDateLocal, utc("2021-05-01 10:00:00") + std::chrono::milliseconds(500));
    EXPECT_EQ(e._captureDateOffset, 7200);
    EXPECT_EQ(e.photo.make, "Canon");
    EXPECT_NEAR(*e.exposure.exposureTime, 0.004, 1e-7);
    EXPECT_NEAR(*e.exposure.aperture, 2.8, 1e-6);
    EXPECT_EQ(e.exposure.ISO, 400);
    EXPECT_EQ(e.image.orientation, EXIFOrientation::RightTop);
    EXPECT_EQ(e.image.pixelWidth, 64);
    EXPECT_EQ(e.image.pixelHeight, 48);
    EXPECT_NEAR(*e.gps.latitude(), -33.85, 1e-9);
    EXPECT_NEAR(*e.gps.longitude(), 151.2, 1e-9);
}

// Each road through an image file works the file's format out once, and the
// photo formats need no search of every libvips loader for it.
TEST(MetaContainerImageFile, EachFileRoadProbesTheFormatOnce) {
    QuilloTest::TempDir dir;
    const auto jpeg = dir / "source.jpg";
    CatalogKitTest::writeJPEG(jpeg, 40, 30, cameraMetadata());
    auto converted = [&](const char* name) {
        const auto path = dir / name;
        vips::VImage::new_from_file(jpeg.c_str()).write_to_file(path.c_str());
        return path;
    };
    const auto heic = dir / "photo.heic";
    vips::VImage::new_from_file(jpeg.c_str()).heifsave(heic.c_str());
    const auto dng = dir / "raw.dng";
    CatalogKitTest::writeDNG(dng);
    const auto broken = dir.write("broken.jpg", "\xFF\xD8\xFF\xE0 only text after the marker");
    const auto unknown = dir.write("notes.png", "hello, this is no image");
    struct Case {
        std::filesystem::path path;
        std::optional<std::string> typeIdentifier;
        std::optional<std::int64_t> pixelWidth;
        std::uint64_t loaderSearches;
    } cases[] = {
        {jpeg, "public.jpeg", 40, 0},
        {converted("photo.png"), "public.png", 40, 0},
        {converted("photo.tif"), "public.tiff", 40, 0},
        {heic, "public.heic", 40, 0},
        {dng, "public.tiff", 32, 0},
        {broken, std::nullopt, std::nullopt, 0},
        {unknown, std::nullopt, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        CatalogKitTest::CatalogKitLogCapture log;
        MetaContainer container(c.path.string());
        const auto before = Core::formatProbeCounts();
        container._load();
        const auto after = Core::formatProbeCounts();
        EXPECT_EQ(log.contains("Cannot build an image property object from image at path " + c.path.string()),
                  !c.typeIdentifier);
        EXPECT_EQ(after.probes - before.probes, 1u);
        EXPECT_EQ(after.loaderSearches - before.loaderSearches, c.loaderSearches);
        EXPECT_EQ(container._typeIdentifier, c.typeIdentifier);
        if (c.pixelWidth) {
            ASSERT_TRUE(container.exif);
            EXPECT_EQ(container.exif->image.pixelWidth, c.pixelWidth);
        }
    }

    // A catalog road that completes its values from the file.
    MetaContainer aperture;
    aperture._apertureData = std::make_shared<AperturePhotoMetadata>();
    aperture._imageUrl = jpeg;
    const auto before = Core::formatProbeCounts();
    aperture._load();
    EXPECT_EQ(Core::formatProbeCounts().probes - before.probes, 1u);
    EXPECT_EQ(aperture._typeIdentifier, "public.jpeg");
    ASSERT_TRUE(aperture.exif);
    EXPECT_EQ(aperture.exif->image.pixelWidth, 40);
}

TEST(MetaContainerImageFile, TextsAlreadySetStayAndLabelsFollowTheXMP) {
    QuilloTest::TempDir dir;
    const auto path = dir / "photo.jpg";
    auto metadata = cameraMetadata();
    metadata.xmpPacket = CatalogKitTest::xmpPacket("xmp:Label=\"Chartreuse\"");
    CatalogKitTest::writeJPEG(path, 8, 8, metadata);
    MetaContainer container(path.string());
    container.title = "Mine";
    container.colorTag = PhotoColorTag::yellow;
    container._load();
    EXPECT_EQ(container.title, "Mine");
    EXPECT_EQ(*container.colorTag, PhotoColorTag::clear);
}

TEST(MetaContainerImageFile, DeletedFileAndUnknownKind) {
    QuilloTest::TempDir dir;
    CatalogKitTest::CatalogKitLogCapture log;
    MetaContainer gone((dir / "gone.jpg").string());
    gone._loadFromFile();
    EXPECT_FALSE(gone.exif);
    EXPECT_TRUE(log.lines().empty());
    const auto text = dir.write("notes.txt", "hello");
    MetaContainer unknown(text.string());
    unknown._loadFromFile();
    EXPECT_FALSE(unknown.exif);
}

TEST(MetaContainerImageFile, CreationDateFallsBackForTheDigitizedDate) {
    QuilloTest::TempDir dir;
    const auto path = dir / "plain.jpg";
    CatalogKitTest::writeJPEG(path, 8, 8, {});
    MetaContainer container(path.string());
    container._load();
    ASSERT_TRUE(container.exif);
    EXPECT_TRUE(container.exif->_digitizedDateLocal);
    EXPECT_FALSE(container.exif->_captureDateLocal);
}

TEST(MetaContainerImageFile, AffinityDocumentsGetTheirCreationDateOnly) {
    QuilloTest::TempDir dir;
    const auto path = dir.write("design.afphoto", "not really");
    MetaContainer container(path.string());
    container.title = "kept";
    container._load();
    ASSERT_TRUE(container.exif);
    EXPECT_TRUE(container.exif->_captureDateLocal);
    EXPECT_FALSE(container.exif->_originalDateLocal);
    EXPECT_FALSE(container.iptc);
    EXPECT_EQ(container.title, "kept");
}

TEST(MetaContainerLoading, XMPRoadAndSidecars) {
    QuilloTest::TempDir dir;
    CatalogKitTest::CatalogKitLogCapture log;
    MetaContainer missing;
    missing._initXMPDataFrom(dir.file("missing.xmp"));
    EXPECT_TRUE(log.contains("Cannot load XMP at path " + dir.file("missing.xmp")));
    EXPECT_FALSE(missing._xmpData);
    EXPECT_EQ(missing.source, MetaContainerSource::Unknown);
    const auto sidecar = dir.write("a.xmp", CatalogKitTest::xmpPacket("tiff:Make=\"Leica\" xmp:Rating=\"4\"",
                                                                      "<dc:subject><rdf:Bag><rdf:li>k</rdf:li>"
                                                                      "</rdf:Bag></dc:subject>"));
    MetaContainer container;
    container._initXMPDataFrom(sidecar.string());
    EXPECT_EQ(container.source, MetaContainerSource::XMP);
    container._ivcPhotoMetadata = std::make_shared<IVPhotoMetadata>();
    container._load();
    EXPECT_EQ(container.source, MetaContainerSource::XMP);
    EXPECT_EQ(container.exif->photo.make, "Leica");
    EXPECT_EQ(container.iptc->content.keywords, std::vector<std::string>{"k"});
    EXPECT_FALSE(container.rating);
    MetaContainer broken;
    broken._xmpData = Platform::Data{'<', 'x'};
    broken._load();
    EXPECT_EQ(broken.source, MetaContainerSource::XMP);
    EXPECT_FALSE(broken.exif);
}

TEST(MetaContainerLoading, CatalogValuesWinOverTheFile) {
    QuilloTest::TempDir dir;
    const auto path = dir / "photo.jpg";
    CatalogKitTest::writeJPEG(path, 16, 16, cameraMetadata());
    MetaContainer container;
    auto record = std::make_shared<AperturePhotoMetadata>();
    record->iptcStringData = std::map<std::string, std::string>{{"ObjectName", "From catalog"}};
    record->starRating = 5;
    container._apertureData = record;
    container._imageUrl = path;
    container._load();
    EXPECT_EQ(container.source, MetaContainerSource::Aperture);
    EXPECT_EQ(container.title, "From catalog");
    EXPECT_EQ(container.rating, 5);
    // The file fills what the catalog left unset.
    EXPECT_EQ(container.rights, "(c) Ann");
    // The creator comes from the TIFF artist or the catalog's own IPTC group only.
    EXPECT_FALSE(container.creator);
    ASSERT_TRUE(container.exif);
    EXPECT_EQ(container.exif->photo.make, "Canon");
    EXPECT_EQ(container.exif->image.pixelWidth, 16);
}

TEST(MetaContainerLoading, LightroomRoad) {
    const auto xmp = CatalogKitTest::xmpPacket("",
                                               "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li>"
                                               "</rdf:Seq></dc:creator>");
    MetaContainer container;
    auto record = std::make_shared<LightroomPhotoMetadata>();
    record->_copyright = "(c) LR";
    record->_xmp = Platform::Data(xmp.begin(), xmp.end());
    container._lightroomData = record;
    container._xmpData = Platform::Data{'<'};
    container._load();
    EXPECT_EQ(container.source, MetaContainerSource::Lightroom);
    EXPECT_EQ(container.iptc->copyright.copyright, "(c) LR");
    EXPECT_EQ(container.creator, "Ann, Bob");
    EXPECT_EQ(container.rights, "(c) LR");
    // Without any XMP the groups are still made.
    MetaContainer bare;
    bare._lightroomData = std::make_shared<LightroomPhotoMetadata>();
    bare._load();
    EXPECT_TRUE(bare.iptc);
    EXPECT_TRUE(bare.exif);
}

TEST(MetaContainerLoading, IViewAndLuminarRoads) {
    MetaContainer iview;
    iview._ivcPhotoMetadata = std::make_shared<IVPhotoMetadata>();
    iview._load();
    EXPECT_EQ(iview.source, MetaContainerSource::iViewMediaParsedEntity);
    EXPECT_EQ(iview.description, "");
    auto& builders = CatalogMetadataBuilders::shared();
    const auto saved = builders.iptcFromLuminar;
    builders.iptcFromLuminar = [](const LuminarPhotoMetadata&, const CatalogKeywords&, const FaceNames&) {
        IPTC iptc;
        iptc.contact.creator = std::vector<std::string>{"Ann", "Bob"};
        return iptc;
    };
    MetaContainer luminar;
    luminar._luminarData = std::make_shared<LuminarPhotoMetadata>();
    luminar._load();
    builders.iptcFromLuminar = saved;
    EXPECT_EQ(luminar.creator, "Ann,Bob");
}

TEST(ExivReadings, EXIFFromAnExiv2Reading) {
    ExivMetaData m;
    ExivImageProperties f;
    f.captureDateLocal = utc("2020-01-01 10:00:00");
    f.digitizedDateLocal = utc("2020-01-01 09:00:00");
    f.digitizedDateOffset = 3600;
    f.orientation = 0;
    m.fileMetadata = f;
    m.gpsMetadata = ExivGPSMetaData{-33.9, 151.2, 12};
    const EXIF e(m);
    EXPECT_EQ(e._captureDateLocal, utc("2020-01-01 09:00:00"));
    EXPECT_EQ(e._captureDateOffset, 3600);
    EXPECT_EQ(e._digitizedDateLocal, utc("2020-01-01 09:00:00"));
    EXPECT_FALSE(e.image.orientation);
    EXPECT_EQ(e.gps._latitude, 33.9);
    EXPECT_EQ(e.gps._latitudeRef, ExifLatitudeRef::S);
    EXPECT_EQ(e.gps._longitudeRef, ExifLongitudeRef::E);
    const EXIF zero(ExivMetaData{std::nullopt, ExivGPSMetaData{0, 0, 0}, std::nullopt});
    EXPECT_EQ(zero.gps._latitudeRef, ExifLatitudeRef::N);
    EXPECT_EQ(zero.gps._longitudeRef, ExifLongitudeRef::E);
}

TEST(ExivReadings, CodedFormRoundTripsAndRefusesWrongTypes) {
    ExivMetaData m;
    ExivImageProperties f;
    f.originalDateLocal = utc("2020-01-01 10:00:00");
    f.originalDateOffset = -18000;
    f.width = 6000;
    m.fileMetadata = f;
    m.gearMetadata = ExivGearMetaData{std::string("Canon"), std::nullopt, std::string("RF 50"), {}, {}};
    const nlohmann::json coded = m;
    EXPECT_EQ(coded.get<ExivMetaData>(), m);
    auto wrong = coded;
    wrong["fileMetadata"]["width"] = "6000";
    EXPECT_THROW(wrong.get<ExivMetaData>(), nlohmann::json::exception);
}

namespace {

void storeZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

} // namespace

TEST(MetaContainerImageFile, EIPPackagesAreReadThroughTheirRawFile) {
    QuilloTest::TempDir dir;
    const auto jpeg = dir / "inside.jpg";
    CatalogKitTest::writeJPEG(jpeg, 24, 12, cameraMetadata());
    std::ifstream in(jpeg, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Manifest><Platform>1</Platform><File>"
                                 "<RawPath>shot.jpg</RawPath></File><Version>2</Version></Manifest>";
    const auto package = dir / "shot.eip";
    storeZip(package, {{"manifest.xml", manifest}, {"shot.jpg", bytes}});
    MetaContainer container(package.string());
    container._load();
    ASSERT_TRUE(container._realImageUrl);
    EXPECT_FALSE(std::filesystem::exists(*container._realImageUrl));
    EXPECT_EQ(container.source, MetaContainerSource::NonRawFile);
    ASSERT_TRUE(container.exif);
    EXPECT_EQ(container.exif->photo.make, "Canon");
    EXPECT_EQ(container.exif->image.pixelWidth, 24);
    // The cached properties outlive the extracted file.
    EXPECT_TRUE(container._imageProperties());
}

namespace {

std::string pixelmatorSize(std::uint64_t width, std::uint64_t height) {
    std::string out(12, static_cast<char>(0xAA));
    for (auto value : {width, height})
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// A folder document whose database holds the XMP packet and the size.
std::filesystem::path pixelmatorDocument(const QuilloTest::TempDir& dir, const std::string& xmp) {
    const auto folder = dir.mkdir("Image.pxd");
    nlohmann::json info;
    info["versionSpecificInfo"]["imageMetadata"]["versionSpecificInfo"]["xmpData"] =
        Platform::base64Encoded(Platform::Data(xmp.begin(), xmp.end()));
    const auto metadata = info.dump();
    const auto size = pixelmatorSize(4032, 3024);
    CorePersistence::DatabaseQueue queue((folder / "metadata.info").string());
    queue.write([&](CorePersistence::Database& db) {
        db.execute("CREATE TABLE document_info (key TEXT, value BLOB)");
        db.execute("INSERT INTO document_info (key, value) VALUES (?, ?)",
                   {CorePersistence::DatabaseValue(std::string("metadata-data")),
                    CorePersistence::DatabaseValue(Platform::Data(metadata.begin(), metadata.end()))});
        db.execute("INSERT INTO document_info (key, value) VALUES (?, ?)",
                   {CorePersistence::DatabaseValue(std::string("size")),
                    CorePersistence::DatabaseValue(Platform::Data(size.begin(), size.end()))});
    });
    queue.close();
    return folder;
}

} // namespace

TEST(MetaContainerImageFile, PixelmatorDocumentsGiveTheirXMPAndSize) {
    QuilloTest::TempDir dir;
    const auto document = pixelmatorDocument(
        dir, CatalogKitTest::xmpPacket("", "<dc:subject><rdf:Bag><rdf:li>k</rdf:li></rdf:Bag></dc:subject>"
                                           "<dc:description><rdf:Alt><rdf:li>About</rdf:li></rdf:Alt>"
                                           "</dc:description>"));
    MetaContainer container(document.string());
    container.description = "replaced";
    container._load();
    ASSERT_TRUE(container.exif && container.iptc);
    EXPECT_EQ(container.exif->image.pixelWidth, 4032);
    EXPECT_EQ(container.exif->image.pixelHeight, 3024);
    // Only keywords in a sequence are read from these documents.
    EXPECT_FALSE(container.iptc->content.keywords);
    EXPECT_EQ(container.description, "About");
    EXPECT_EQ(container.source, MetaContainerSource::NonRawFile);
    // A document that cannot be read gives its creation date only.
    const auto broken = dir.write("Broken.pxd", "not a document");
    MetaContainer fallback(broken.string());
    fallback._load();
    ASSERT_TRUE(fallback.exif);
    EXPECT_TRUE(fallback.exif->_captureDateLocal);
    EXPECT_FALSE(fallback.iptc);
}
