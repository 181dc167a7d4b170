#include <gtest/gtest.h>

#include <fstream>

#include "CatalogKit/Catalogs/CatalogHelperFactory.h"
#include "CatalogKit/tests/FakeCatalogReader.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using R = CatalogHelperFactory::Reader;

namespace {

// A reader that remembers which initialiser made it, and from where.
struct MadeReader : CatalogKitTest::FakeReaderBase {
    R reader;
    std::filesystem::path location;
    bool loaded = false;
    MadeReader(R reader, std::filesystem::path location) : reader(reader), location(std::move(location)) {}
    bool load(CatalogLoadingHint) override {
        loaded = true;
        return true;
    }
};

const R allReaders[] = {R::ApertureCatalogHelper,   R::NewApplePhotosCatalogHelper, R::ApplePhotosCatalogHelper,
                        R::CaptureOneCatalogHelper, R::CaptureOneSessionHelper,     R::FinalCutProCatalogHelper,
                        R::PremiereProCatalogHelper, R::iMovieCatalogHelper,        R::GooglePhotoCatalogHelper,
                        R::FinderCatalogHelper,     R::LightroomCatalogHelper,      R::LuminarCatalogHelper,
                        R::LuminarAICatalogHelper,  R::LuminarNeoCatalogHelper,     R::IVCatalogHelper,
                        R::MediaProCatalogHelper};

class CatalogHelperFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto reader : allReaders)
            CatalogHelperFactory::registerReader(reader, [reader](const std::filesystem::path& location,
                                                                  const CatalogHelperConfiguration&) -> CatalogHelperPtr {
                return std::make_shared<MadeReader>(reader, location);
            });
        files_ = CatalogHelperFactory::FileSystem::system();
        CatalogHelperFactory::setFileSystem({[this](const std::filesystem::path& p) { return !unreadable_.count(p.string()); },
                                             [this](const std::filesystem::path& p) { return packages_.count(p.string()) > 0; }});
    }
    void TearDown() override {
        for (auto reader : allReaders)
            CatalogHelperFactory::registerReader(reader, nullptr);
        CatalogHelperFactory::setFileSystem(CatalogHelperFactory::FileSystem::system());
        CatalogType::setGooglePhotosExportDetector(nullptr);
    }

    std::string file(const std::string& name, const std::string& content = "x") { return dir_.write(name, content).string(); }
    std::string folder(const std::string& name) {
        std::filesystem::create_directories(dir_ / name);
        return dir_.file(name);
    }
    std::string package(const std::string& name) {
        auto path = folder(name);
        packages_.insert(path);
        return path;
    }
    std::string photosLibrary(const std::string& name, std::optional<std::string> schemaValue) {
        auto path = package(name);
        if (schemaValue)
            file(name + "/database/DataModelVersion.plist",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                 "<key>LibrarySchemaVersion</key>" + *schemaValue + "</dict></plist>\n");
        return path;
    }
    std::shared_ptr<MadeReader> helper(const std::string& path) {
        return std::dynamic_pointer_cast<MadeReader>(CatalogHelperFactory::getCatalogHelper(path, {}));
    }
    CatalogError helperError(const std::string& path) {
        try {
            CatalogHelperFactory::getCatalogHelper(path, {});
        } catch (const CatalogError& error) {
            return error;
        }
        ADD_FAILURE() << "no error for " << path;
        return CatalogError::make(CatalogError::Code::corrupted, "none");
    }
    CatalogError typeError(const std::string& path) {
        try {
            CatalogHelperFactory::getCatalogType(path);
        } catch (const CatalogError& error) {
            return error;
        }
        ADD_FAILURE() << "no error for " << path;
        return CatalogError::make(CatalogError::Code::corrupted, "none");
    }

    QuilloTest::TempDir dir_;
    std::set<std::string> packages_, unreadable_;
    CatalogHelperFactory::FileSystem files_;
};

} // namespace

TEST_F(CatalogHelperFactoryTest, KindsByItemAndExtension) {
    struct Case {
        std::string path;
        CatalogType kind;
    } cases[] = {
        {package("A.aplibrary"), CatalogType::aperture()},
        {package("A.migratedaplibrary"), CatalogType::aperture()},
        {package("C.cocatalog"), CatalogType::captureOne()},
        {file("s.cosessiondb"), CatalogType::captureOneSession()},
        {package("F.fcpbundle"), CatalogType::finalCutPro()},
        {package("I.imovielibrary"), CatalogType::iMovie()},
        {file("p.prproj"), CatalogType::premierePro()},
        {photosLibrary("New.photoslibrary", "<integer>5000</integer>"), CatalogType::newApplePhotos()},
        {photosLibrary("Old4999.photoslibrary", "<integer>4999</integer>"), CatalogType::photosLegacy()},
        {photosLibrary("Old4000.photoslibrary", "<integer>4000</integer>"), CatalogType::photosLegacy()},
        {folder("Plain"), CatalogType::fileSystem()},
        {folder("Old.photoslibrary"), CatalogType::fileSystem()}, // a folder that lost its package flag
        {file("c.lrcat"), CatalogType::lightroom()},
        {file("a.luminar"), CatalogType::luminar4()},
        {file("a.luminarai"), CatalogType::luminarAI()},
        {file("a.luminarneo"), CatalogType::luminarNeo()},
        {file("a.ivc"), CatalogType::iViewMedia()},
        {file("a.mpcatalog"), CatalogType::mediaPro()},
        {file("catalog.cocatalogdb"), CatalogType::captureOne()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CatalogHelperFactory::getCatalogType(c.path).rawValue, c.kind.rawValue) << c.path;
}

TEST_F(CatalogHelperFactoryTest, FolderTestsComeBeforeThePlainFolder) {
    auto session = folder("Session");
    file("Session/Session.cosessiondb");
    EXPECT_EQ(CatalogHelperFactory::getCatalogType(session), CatalogType::captureOneSession());
    auto exportFolder = folder("Takeout");
    folder("Takeout/Google Photos");
    CatalogType::setGooglePhotosExportDetector([&](const std::string& path) -> std::pair<bool, std::optional<std::string>> {
        if (path == exportFolder)
            return {true, exportFolder + "/Google Photos"};
        return {false, std::nullopt};
    });
    EXPECT_EQ(CatalogHelperFactory::getCatalogType(exportFolder), CatalogType::googlePhotos());
    auto made = helper(exportFolder);
    EXPECT_EQ(made->reader, R::GooglePhotoCatalogHelper);
    EXPECT_EQ(made->location, exportFolder + "/Google Photos");
    EXPECT_EQ(helper(session)->reader, R::CaptureOneSessionHelper);
}

TEST_F(CatalogHelperFactoryTest, FailuresInTheOrderOfTheChecks) {
    auto missing = dir_.file("nothing.lrcat");
    EXPECT_EQ(typeError(missing), CatalogError::cannotLoad("No file at specified path."));
    EXPECT_EQ(helperError(missing), CatalogError::cannotLoad("No file at specified path."));
    auto locked = file("locked.lrcat");
    unreadable_.insert(locked);
    EXPECT_EQ(typeError(locked).code(), CatalogError::Code::insufficientFilePrivileges);
    EXPECT_EQ(helperError(locked).code(), CatalogError::Code::insufficientFilePrivileges);
    auto odd = package("Thing.bundle");
    EXPECT_EQ(typeError(odd).code(), CatalogError::Code::unsupportedCatalogType);
    EXPECT_EQ(helperError(odd).code(), CatalogError::Code::unsupportedCatalogType);
    EXPECT_EQ(typeError(file("A.LRCAT")).code(), CatalogError::Code::unsupportedCatalogType);
    EXPECT_EQ(helperError(file("B.LRCAT")).code(), CatalogError::Code::unsupportedCatalogType);
}

TEST_F(CatalogHelperFactoryTest, ApplePhotosGenerationBySchemaVersion) {
    auto old = photosLibrary("Old.photoslibrary", "<integer>3999</integer>");
    EXPECT_EQ(typeError(old), CatalogError::unsupportedVersion("3999"));
    EXPECT_EQ(helperError(old), CatalogError::unsupportedVersion("3999"));
    auto none = photosLibrary("None.photoslibrary", std::nullopt);
    EXPECT_EQ(typeError(none), CatalogError::unsupportedVersion("Undetermined"));
    EXPECT_EQ(helperError(none),
              CatalogError::cannotLoad("Unable to create the Apple Photos helper because the version cannot be inferred."));
    auto text = photosLibrary("Text.photoslibrary", "<string>5000</string>");
    EXPECT_EQ(typeError(text), CatalogError::unsupportedVersion("Undetermined"));

    auto current = photosLibrary("New.photoslibrary", "<integer>6000</integer>");
    EXPECT_EQ(helper(current)->reader, R::NewApplePhotosCatalogHelper);
    CatalogHelperFactory::registerReader(R::NewApplePhotosCatalogHelper, nullptr);
    EXPECT_EQ(helper(current)->reader, R::ApplePhotosCatalogHelper);
    CatalogHelperFactory::registerReader(R::ApplePhotosCatalogHelper, nullptr);
    EXPECT_EQ(helperError(current), CatalogError::unsupportedVersion("6000"));
    // A folder that lost its package flag is still opened as a library.
    auto unflagged = folder("Flagless.photoslibrary");
    file("Flagless.photoslibrary/database/DataModelVersion.plist",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>LibrarySchemaVersion</key><integer>4500</integer></dict></plist>");
    CatalogHelperFactory::registerReader(R::ApplePhotosCatalogHelper,
                                         [](const std::filesystem::path& p, const CatalogHelperConfiguration&) {
                                             return std::make_shared<MadeReader>(R::ApplePhotosCatalogHelper, p);
                                         });
    EXPECT_EQ(helper(unflagged)->reader, R::ApplePhotosCatalogHelper);
}

TEST_F(CatalogHelperFactoryTest, ReadersChosenAndNeverLoaded) {
    struct Case {
        std::string path;
        R reader;
        std::string location;
    } cases[] = {
        {package("A.aplibrary"), R::ApertureCatalogHelper, dir_.file("A.aplibrary")},
        {file("X.migratedaplibrary"), R::ApertureCatalogHelper, dir_.file("X.migratedaplibrary")},
        {package("C.cocatalog"), R::CaptureOneCatalogHelper, dir_.file("C.cocatalog")},
        {package("F.fcpbundle"), R::FinalCutProCatalogHelper, dir_.file("F.fcpbundle")},
        {package("I.imovielibrary"), R::iMovieCatalogHelper, dir_.file("I.imovielibrary")},
        {folder("Plain"), R::FinderCatalogHelper, dir_.file("Plain")},
        {file("p.prproj"), R::PremiereProCatalogHelper, dir_.file("p.prproj")},
        {file("Lib/catalog.cocatalogdb"), R::CaptureOneCatalogHelper, dir_.file("Lib")},
        {file("Sess/session.cosessiondb"), R::CaptureOneSessionHelper, dir_.file("Sess")},
        {file("c.lrcat"), R::LightroomCatalogHelper, dir_.file("c.lrcat")},
        {file("a.luminar"), R::LuminarCatalogHelper, dir_.file("a.luminar")},
        {file("a.luminarai"), R::LuminarAICatalogHelper, dir_.file("a.luminarai")},
        {file("a.luminarneo"), R::LuminarNeoCatalogHelper, dir_.file("a.luminarneo")},
        {file("a.ivc"), R::IVCatalogHelper, dir_.file("a.ivc")},
        {file("a.mpcatalog"), R::MediaProCatalogHelper, dir_.file("a.mpcatalog")},
    };
    for (const auto& c : cases) {
        auto made = helper(c.path);
        ASSERT_TRUE(made) << c.path;
        EXPECT_EQ(made->reader, c.reader) << c.path;
        EXPECT_EQ(made->location, c.location) << c.path;
        EXPECT_FALSE(made->loaded) << c.path;
    }
}

TEST_F(CatalogHelperFactoryTest, FailedInitialisersReportTheirRowsReason) {
    struct Case {
        std::string path;
        R reader;
        std::string reason;
    } cases[] = {
        {file("a.luminarai"), R::LuminarAICatalogHelper, "Unable to create the Luminar AI helper because of an error"},
        {file("c.lrcat"), R::LightroomCatalogHelper, "Unable to create the Lightroom helper because of an error."},
        {package("C.cocatalog"), R::CaptureOneCatalogHelper, "Unable to create the CaptureOne helper because of an error"},
        {file("s/s.cosessiondb"), R::CaptureOneSessionHelper,
         "Unable to create the CaptureOne Session helper because of an error."},
        {file("p.prproj"), R::PremiereProCatalogHelper, "Unable to create the PremierePro helper because of an error"},
        {folder("Plain"), R::FinderCatalogHelper, "Unable to create the file system helper because of an error"},
        {package("A.aplibrary"), R::ApertureCatalogHelper, "Unable to create the Aperture helper because of an error."},
        {file("m.mpcatalog"), R::MediaProCatalogHelper, "Unable to create the PhaseOne MediaPro helper because of an error"},
    };
    for (const auto& c : cases) {
        int calls = 0;
        CatalogHelperFactory::registerReader(c.reader, [&calls](const std::filesystem::path&, const CatalogHelperConfiguration&) {
            ++calls;
            return CatalogHelperPtr();
        });
        EXPECT_EQ(helperError(c.path), CatalogError::cannotLoad(c.reason)) << c.path;
        if (c.reader == R::ApertureCatalogHelper) {
            EXPECT_EQ(calls, 2); // tried at once, then again as a package
        }
    }
}
