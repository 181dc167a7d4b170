#include <gtest/gtest.h>

#include <fstream>

#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/MetadataSync.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "CatalogKit/tests/FakeCatalogReader.h"
#include "Core/Image/CGImage.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using K = SideCarMetadata;

namespace {

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeImage(const std::filesystem::path& path, int pages = 1) {
    Core::ensureVips();
    auto image = vips::VImage::xyz(32, 24 * pages).extract_band(0).cast(VIPS_FORMAT_UCHAR).bandjoin_const({80.0, 160.0});
    image = image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (pages > 1) {
        image = image.copy();
        image.set("page-height", 24);
    }
    image.write_to_file(path.c_str());
}

int pagesOf(const std::filesystem::path& path) {
    auto image = vips::VImage::new_from_file(path.c_str(), vips::VImage::option()->set("n", -1));
    return image.get_typeof("n-pages") ? image.get_int("n-pages") : 1;
}

struct Meta {
    Exiv2::Image::AutoPtr image;
    explicit Meta(const std::filesystem::path& path) : image(Exiv2::ImageFactory::open(path.string())) {
        image->readMetadata();
    }
    std::string xmp(const std::string& key) {
        auto it = image->xmpData().findKey(Exiv2::XmpKey(key));
        return it == image->xmpData().end() ? "<none>" : it->toString();
    }
    std::string exif(const std::string& key) {
        auto it = image->exifData().findKey(Exiv2::ExifKey(key));
        return it == image->exifData().end() ? "<none>" : it->toString();
    }
    std::vector<std::string> list(const std::string& key) {
        std::vector<std::string> out;
        auto it = image->xmpData().findKey(Exiv2::XmpKey(key));
        if (it != image->xmpData().end())
            for (long i = 0; i < it->count(); ++i)
                out.push_back(it->toString(i));
        return out;
    }
};

// An XMP sidecar kept as JSON of path to value, enough to see what is written.
class FakeSidecar : public MetadataSidecar {
public:
    FakeSidecar(std::string path, bool versionData = true)
        : path_(std::move(path)), observed_(SideCarFileState::of(path_)), versionData_(versionData) {
        std::ifstream in(path_);
        if (in) {
            try {
                auto j = nlohmann::json::parse(in);
                values_ = j.at("values").get<std::map<std::string, std::string>>();
            } catch (...) {
            }
        }
    }
    std::string fullPath() const override { return path_; }
    SideCarFileState observedFileState() const override { return observed_; }
    bool hasVersionData() const override { return versionData_; }
    std::map<std::string, std::string> values(const std::vector<std::string>& paths) const override {
        std::map<std::string, std::string> out;
        for (const auto& p : paths)
            if (values_.count(p))
                out[p] = values_.at(p);
        return out;
    }
    std::pair<std::vector<std::string>, std::vector<std::string>> keywordLists() const override { return {flat_, {}}; }
    void mergeKeywords(const StructuredMetadataUpdates& updates, const std::set<std::string>&) override {
        if (updates.keywords)
            flat_ = *updates.keywords;
    }
    void setPersonInImage(const std::vector<std::string>& names) override { persons = names; }
    void setValue(const std::string& path, const std::string& value) override { values_[path] = value; }
    void setArray(const std::string& path, const std::vector<std::string>& values) override {
        values_[path] = values.empty() ? "" : values.front();
    }
    void write() override {
        std::ofstream(path_) << nlohmann::json{{"values", values_}}.dump();
        ++writes;
    }
    std::map<std::string, std::string> values_;
    std::vector<std::string> flat_, persons;
    int writes = 0;

private:
    std::string path_;
    SideCarFileState observed_;
    bool versionData_;
};

class FakeProvider : public MetadataSidecarProvider {
public:
    std::shared_ptr<FakeSidecar> last;
    bool versionData = true;
    std::shared_ptr<MetadataSidecar> existing(const std::string& sidecarPath, const std::string&) override {
        if (!std::filesystem::exists(sidecarPath))
            return nullptr;
        return last = std::make_shared<FakeSidecar>(sidecarPath, versionData);
    }
    std::shared_ptr<MetadataSidecar> makeNew(const std::string& masterPath) override {
        return last = std::make_shared<FakeSidecar>(deletingPathExtension(masterPath) + ".xmp", versionData);
    }
    std::optional<std::string> xmpPath(SideCarMetadata key) const override {
        switch (key) {
        case K::Rating: return "xmp:Rating";
        case K::Title: return "dc:title";
        case K::GPSCoordinateLong: return "exif:GPSLongitude";
        case K::ContactCreator: return "dc:creator";
        default: return std::nullopt;
        }
    }
};

class SyncReader : public CatalogKitTest::FakeReaderBase, public HasMetadataSync {
public:
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
    bool supportsMetadataSync() const override { return true; }
    bool writeMetadata(const MasterDefinition& master, const VersionDefinition& version,
                       const MetadataUpdates& updates) override {
        writeMasterVersionMetadataInsideXMP(master, version, updates);
        return true;
    }
    using HasMetadataSync::writeMetadata;
    std::shared_ptr<MetadataSidecarProvider> sidecarProvider() const override { return provider; }
};

MetadataWriteFailure::Code failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const MetadataSyncError& error) {
        return error.reason()->code;
    }
    ADD_FAILURE() << "no failure";
    return MetadataWriteFailure::Code::missingIntegritySnapshot;
}

struct Switches {
    Switches(bool inFile, bool mirroring) {
        MetadataSyncSwitches::inFileMetadataWriteEnabled() = inFile;
        MetadataSyncSwitches::sidecarMirroringEnabled() = mirroring;
    }
    ~Switches() {
        MetadataSyncSwitches::inFileMetadataWriteEnabled() = false;
        MetadataSyncSwitches::sidecarMirroringEnabled() = false;
    }
};

} // namespace

TEST(MetadataSync, StructuredUpdates) {
    CatalogKitTest::CatalogKitLogCapture log;
    StructuredMetadataUpdates keywords({{K::Keywords, "a,,b,"}}, "/m.jpg");
    EXPECT_EQ(*keywords.keywords, (std::vector<std::string>{"a", "b"}));
    struct Case {
        std::string text;
        std::optional<PhotoStatusFlag> flag;
    } cases[] = {{"1", PhotoStatusFlag::picked}, {"-1", PhotoStatusFlag::rejected}, {"0", PhotoStatusFlag::none},
                 {"2", std::nullopt},            {"x", std::nullopt},               {"1x", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(StructuredMetadataUpdates({{K::Flag, c.text}}, "/m.jpg").flag, c.flag) << c.text;
    StructuredMetadataUpdates faces({{K::FaceKeywords, R"({"root":"People","names":["Ann"]})"}}, "/m.jpg");
    EXPECT_EQ(faces.faceKeywords, (FaceKeywordsUpdate{"People", {"Ann"}}));
    StructuredMetadataUpdates broken({{K::FaceKeywords, "nope"}}, "/m.jpg");
    EXPECT_FALSE(broken.faceKeywords);
    EXPECT_TRUE(log.contains("[MetadataSync] face keywords not decoded | /m.jpg"));
    EXPECT_EQ(sidecarGPSText(-73.5, true), "73,30.0000W");
    EXPECT_EQ(sidecarGPSText(45.25, false), "45,15.0000N");
}

TEST(MetadataSync, InFileWriteKeepsTheImageAndReplacesTheFile) {
    QuilloTest::TempDir dir;
    auto path = dir / "IMG_1.jpg";
    writeImage(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    SyncReader reader;
    EXPECT_TRUE(reader.fastWriteMetadataInFile(path.string(), {{K::Label, "teal"},
                                                               {K::Rating, "4"},
                                                               {K::Title, "Harbour"},
                                                               {K::GPSCoordinateLong, "-73.5"},
                                                               {K::Keywords, "sea,,boat"},
                                                               {K::Flag, "1"},
                                                               {K::ContactCreator, "Ann"},
                                                               {K::CaptureDateUpdatedByUser, "2021:03:04 05:06:07+01:00"}}));
    Meta meta(path);
    EXPECT_EQ(meta.xmp("Xmp.xmp.Label"), "Clear");
    EXPECT_EQ(meta.xmp("Xmp.xmp.Rating"), "4");
    EXPECT_EQ(meta.exif("Exif.GPSInfo.GPSLongitudeRef"), "W");
    EXPECT_EQ(meta.exif("Exif.GPSInfo.GPSLongitude"), "73/1 30/1 0/1000");
    EXPECT_EQ(meta.exif("Exif.Photo.DateTimeOriginal"), "2021:03:04 05:06:07");
    EXPECT_EQ(meta.exif("Exif.Photo.OffsetTimeOriginal"), "+01:00");
    EXPECT_EQ(meta.list("Xmp.dc.subject"), (std::vector<std::string>{"sea", "boat", "Picked in Quillo"}));
    EXPECT_EQ(meta.list("Xmp.dc.creator"), (std::vector<std::string>{"Ann"}));
    auto decoded = vips::VImage::new_from_file(path.c_str());
    EXPECT_EQ(decoded.width(), 32);
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1); // no temporary file left beside it

    reader.fastWriteMetadataInFile(path.string(), {{K::Faces, "Ann, Bob"}});
    EXPECT_EQ(Meta(path).list("Xmp.iptcExt.PersonInImage"), (std::vector<std::string>{"Ann", "Bob"}));
    reader.fastWriteMetadataInFile(path.string(), {{K::Faces, " , "}});
    EXPECT_EQ(Meta(path).xmp("Xmp.iptcExt.PersonInImage"), "<none>");
}

TEST(MetadataSync, InFileWriteRefusesRatherThanDamage) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir;
    SyncReader reader;
    auto jpeg = dir / "real.jpg";
    writeImage(jpeg);
    auto disguised = dir / "disguised.png";
    std::filesystem::copy_file(jpeg, disguised);
    auto unknown = dir / "thing.xyz";
    std::filesystem::copy_file(jpeg, unknown);
    auto heic = dir / "photo.heic";
    std::filesystem::copy_file(jpeg, heic);
    struct Case {
        std::filesystem::path path;
        MetadataWriteFailure::Code code;
    } cases[] = {{disguised, MetadataWriteFailure::Code::contentTypeNotWritable},
                 {unknown, MetadataWriteFailure::Code::contentTypeNotWritable},
                 {heic, MetadataWriteFailure::Code::contentTypeNotWritable},
                 {dir / "missing.jpg", MetadataWriteFailure::Code::unreadableSource}};
    for (const auto& c : cases) {
        auto before = readBytes(c.path);
        EXPECT_EQ(failureOf([&] { reader.fastWriteMetadataInFile(c.path.string(), {{K::Title, "x"}}); }), c.code)
            << c.path;
        EXPECT_EQ(readBytes(c.path), before) << c.path;
    }
    EXPECT_TRUE(log.contains("[MetadataSync] not written | " + disguised.string() + " | ImageIO cannot write public.png"));
}

TEST(MetadataSync, TiffKeepsEveryPageOrIsLeftAlone) {
    QuilloTest::TempDir dir;
    auto tiff = dir / "pages.tif";
    writeImage(tiff, 3);
    ASSERT_EQ(pagesOf(tiff), 3);
    auto before = readBytes(tiff);
    SyncReader reader;
    bool written = false;
    try {
        written = reader.fastWriteMetadataInFile(tiff.string(), {{K::Title, "Scan"}, {K::GPSCoordinateLat, "10.5"}});
    } catch (const MetadataSyncError&) {
    }
    if (written) {
        EXPECT_EQ(pagesOf(tiff), 3);
        EXPECT_EQ(Meta(tiff).exif("Exif.GPSInfo.GPSLatitudeRef"), "N");
    } else {
        EXPECT_EQ(readBytes(tiff), before);
    }
}

TEST(MetadataSync, RoutingBetweenFileAndSidecar) {
    QuilloTest::TempDir dir;
    auto raw = dir / "IMG_1.CR2";
    std::ofstream(raw) << "raw bytes";
    auto jpeg = dir / "IMG_2.jpg";
    writeImage(jpeg);
    SyncReader reader;
    reader.setMustWriteInNonRawFiles(true);
    {
        Switches on(true, false);
        EXPECT_TRUE(reader.writeMetadata(raw.string(), "u", K::Rating, "3"));
        EXPECT_TRUE(std::filesystem::exists(dir / "IMG_1.xmp"));
        EXPECT_EQ(reader.provider->last->values_["xmp:Rating"], "3");
        EXPECT_TRUE(reader.writeMetadata(jpeg.string(), "u", K::Rating, "5"));
        EXPECT_EQ(Meta(jpeg).xmp("Xmp.xmp.Rating"), "5");
        EXPECT_FALSE(std::filesystem::exists(dir / "IMG_2.xmp"));
    }
    {
        Switches off(false, false);
        EXPECT_TRUE(reader.writeMetadata(jpeg.string(), "u", K::Rating, "1"));
        EXPECT_EQ(Meta(jpeg).xmp("Xmp.xmp.Rating"), "5");
        EXPECT_TRUE(std::filesystem::exists(dir / "IMG_2.xmp"));
    }
    {
        // A failed in-file write still mirrors into the sidecar, then reports the failure.
        Switches both(true, true);
        reader.setMustAlwaysWriteXmp(true);
        auto disguised = dir / "IMG_3.png";
        std::filesystem::copy_file(jpeg, disguised);
        EXPECT_EQ(failureOf([&] { reader.writeMetadata(disguised.string(), "u", K::Title, "T"); }),
                  MetadataWriteFailure::Code::contentTypeNotWritable);
        EXPECT_TRUE(std::filesystem::exists(dir / "IMG_3.xmp"));
    }
}

TEST(MetadataSync, SidecarUpdatesAndConflicts) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir;
    auto master = (dir / "IMG_1.CR2").string();
    SyncReader reader;
    auto sidecar = reader.save(master, [&](MetadataSidecar& s) {
        reader.updateMeta({{K::GPSCoordinateLong, "-73.5"}, {K::Headline, "Hi"}, {K::Faces, "Ann, ,Bob"}}, s, master);
    });
    auto fake = reader.provider->last;
    EXPECT_EQ(fake->values_["exif:GPSLongitude"], "73,30.0000W");
    EXPECT_EQ(fake->persons, (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_TRUE(fake->values_.count("xmp:MetadataDate"));
    EXPECT_TRUE(log.contains("[MetadataSync] not carried to xmp | " + master + " | Headline has no XMP mapping"));

    // The same value again changes nothing, so the metadata date stays.
    FakeSidecar same(dir.file("IMG_1.xmp"));
    same.values_.erase("xmp:MetadataDate");
    reader.updateMeta({{K::GPSCoordinateLong, "-73.5"}}, same, master);
    EXPECT_FALSE(same.values_.count("xmp:MetadataDate"));

    FakeSidecar withoutVersion(dir.file("IMG_1.xmp"), false);
    EXPECT_EQ(failureOf([&] { reader.updateMeta({{K::Rating, "1"}}, withoutVersion, master); }),
              MetadataWriteFailure::Code::noSidecarForMaster);

    // Another application changes the sidecar before each attempt.
    auto before = readBytes(dir / "IMG_1.xmp");
    int touches = 0;
    EXPECT_EQ(failureOf([&] {
                  reader.save(master, [](MetadataSidecar&) {},
                              [&](MetadataSidecar& s) {
                                  std::ofstream(s.fullPath(), std::ios::app) << " " << ++touches;
                              });
              }),
              MetadataWriteFailure::Code::sidecarChangedDuringWrite);
    EXPECT_EQ(touches, 2);
    EXPECT_TRUE(log.contains("attempt 1/2"));
    EXPECT_TRUE(log.contains("attempt 2/2"));
    EXPECT_EQ(readBytes(dir / "IMG_1.xmp"), before + " 1 2");

    SyncReader noProvider;
    noProvider.provider = nullptr;
    struct NoSidecars : SyncReader {
        std::shared_ptr<MetadataSidecarProvider> sidecarProvider() const override { return nullptr; }
    } none;
    EXPECT_EQ(failureOf([&] { none.writeMetadata(master, "u", K::Rating, "1"); }),
              MetadataWriteFailure::Code::noSidecarForMaster);
}

TEST(MetadataSync, CaptureDatesKeepTheirOwnClockAndOffset) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir;
    SyncReader reader;
    FakeSidecar sidecar(dir.file("IMG_1.xmp"));
    reader.updateMeta({{K::CaptureDateUpdatedByUser, "2021:03:04 05:06:07+01:00"}}, sidecar, dir.file("IMG_1.CR2"));
    EXPECT_EQ(sidecar.values_["exif:DateTimeOriginal"], "2021-03-04T05:06:07.000+01:00");
    EXPECT_EQ(sidecar.values_["photoshop:DateCreated"], "2021-03-04T05:06:07.000+01:00");
    reader.updateMeta({{K::CaptureDateUpdatedByUser, "yesterday"}}, sidecar, dir.file("IMG_1.CR2"));
    EXPECT_TRUE(log.contains("[MetadataSync] capture date not written | " + dir.file("IMG_1.CR2") + " | unreadable value yesterday"));
}
