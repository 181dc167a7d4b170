/*
 * Pins down the catalogue kinds: their fixed data, their lookup by number, extension or path,
 * their JSON form and the application descriptions tied to them. One table holds the expected
 * values and the first test walks it in step with the library's list of identifiers, while later
 * tests cover the rules a table cannot show. The path tests build small folder trees in a
 * temporary directory. The kind for Instagram and the Google Photos detector are shared by the
 * whole process, so the tests that replace them must put them back before they end.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/CatalogApp.h"
#include "CatalogKit/Catalogs/CatalogType.h"
#include "CatalogKit/Catalogs/DaVinciResolveApp.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using QuilloTest::TempDir;

namespace {

// One expected kind. The optional fields keep "has no value" apart from "has an empty value":
// FileSystem carries an empty extension while DXO carries none, and the two behave differently
// when extensions are matched.
struct KindRow {
    CatalogTypeID id;
    std::int64_t rawValue;
    // A function instead of a stored kind, so the constant is read when a test runs, not when the
    // table is built. A constant that can be modified is therefore compared in its present state.
    CatalogType (*constant)();
    const char* shortName;
    const char* name;
    std::optional<std::string> searchableExtension;
    std::optional<std::string> UTTypeIdentifier;
    std::optional<std::string> appName;
    // The application's type name as text, compared with appTypeName(). It can be set even where
    // appType() finds no object, as Lightroom shows further down.
    std::optional<std::string> appType;
    std::optional<std::string> key;
};

// The rows are built on the first call and live until the program ends, so references to them stay
// valid. Their order matters: it must be the order of CatalogTypeIDs::allCases(), because the two
// are compared index by index.
const std::vector<KindRow>& kindTable() {
    using N = std::optional<std::string>;
    // Shorthand for an absent value; the static rows copy it, so it need not outlive the call.
    const N none;
    static const std::vector<KindRow> rows{
        {CatalogTypeID::Unknown, 0, [] { return CatalogType::unknown(); }, "???", "Unknown.Catalog", none,
         none, none, none, none},
        {CatalogTypeID::Aperture, 1, [] { return CatalogType::aperture(); }, "Aperture", "Apple Aperture",
         "aplibrary", "com.apple.aperture.library", "Aperture", "ApertureApp", "AppleAperture"},
        {CatalogTypeID::Lightroom, 2, [] { return CatalogType::lightroom(); }, "LR", "Lightroom Classic",
         "lrcat", "dyn.ah62d4rv4ge8026xdqf4a", "Adobe Lightroom Classic", "LightroomApp", "Lightroom"},
        {CatalogTypeID::PhotosLegacy, 3, [] { return CatalogType::photosLegacy(); }, "Photos (legacy)",
         "Apple Photos(legacy)", "migratedphotolibrary", "com.apple.photos.legacylibrary",
         "Apple Photos (v4)", none, "ApplePhotos"},
        {CatalogTypeID::NewApplePhotos, 4, [] { return CatalogType::newApplePhotos(); }, "Photos",
         "Apple Photos", "photoslibrary", "com.apple.photos.library", "Apple Photos", "NewApplePhotosApp",
         "NewApplePhotos"},
        {CatalogTypeID::DXO, 5, [] { return CatalogType::dxo(); }, "DXO", "DXO", none, none, "DXO PhotoLab",
         none, none},
        {CatalogTypeID::ACDSee, 6, [] { return CatalogType::acdSee(); }, "ACDSee", "ACDSee", none, none, none,
         none, none},
        {CatalogTypeID::Luminar2018, 7, [] { return CatalogType::luminar2018(); }, "Luminar2018",
         "Luminar2018", none, "Luminar Library", none, none, none},
        {CatalogTypeID::CaptureOne, 8, [] { return CatalogType::captureOne(); }, "C1", "Capture One",
         "cocatalog", "com.phaseone.captureone.catalog", "Capture One", "CaptureOneApp", "Capture One"},
        {CatalogTypeID::CaptureOneSession, 9, [] { return CatalogType::captureOneSession(); }, "C1 Session",
         "Capture One Session", "cosessiondb", "com.phaseone.captureone.session", "Capture One",
         "CaptureOneApp", "Capture One"},
        {CatalogTypeID::Luminar3, 10, [] { return CatalogType::luminar3(); }, "Luminar3", "Luminar3",
         "luminar", none, none, none, "Luminar3"},
        {CatalogTypeID::Luminar4, 11, [] { return CatalogType::luminar4(); }, "Luminar4", "Luminar4",
         "luminar", "dyn.ah62d4rv4ge8027prrf1gc6u", "Luminar 4", "LuminarApp", "Luminar4"},
        {CatalogTypeID::LuminarAI, 12, [] { return CatalogType::luminarAI(); }, "LuminarAI", "LuminarAI",
         "luminarai", "dyn.ah62d4rv4ge8027prrf1gc6xbre", "LuminarAI", "LuminarAIApp", "LuminarAI"},
        {CatalogTypeID::LuminarNeo, 13, [] { return CatalogType::luminarNeo(); }, "Luminar", "Luminar",
         "luminarneo", "dyn.ah62d4rv4ge8027prrf1gc6xsqz1u", "Luminar Neo", "LuminarNeoApp", "LuminarNeo"},
        {CatalogTypeID::MigratedAperture, 14, [] { return CatalogType::migratedAperture(); },
         "Migrated Aperture", "Migrated Apple Aperture", "migratedaplibrary", "com.apple.migratedaplibrary",
         "Aperture", "ApertureApp", "AppleAperture"},
        {CatalogTypeID::FileSystem, 200, [] { return CatalogType::fileSystem(); }, "File System",
         "File System", "", "Files", "Finder", none, "FileSystem"},
        {CatalogTypeID::GooglePhotos, 201, [] { return CatalogType::googlePhotos(); }, "Google Photos",
         "Google Photos", "", "Files", "Finder", none, "GooglePhotos"},
        {CatalogTypeID::iViewMedia, 202, [] { return CatalogType::iViewMedia(); }, "iViewMedia", "iViewMedia",
         "ivc", none, "iView MediaPro", "IVApp", "iViewMedia"},
        {CatalogTypeID::MediaPro, 203, [] { return CatalogType::mediaPro(); }, "MediaPro",
         "PhaseOne MediaPro", "mpcatalog", "com.phaseone.mediaprocatalog", "PhaseOne MediaPro", "MediaProApp",
         "MediaPro"},
        {CatalogTypeID::FinalCutPro, 204, [] { return CatalogType::finalCutPro(); }, "FinalCutPro",
         "Final Cut Pro", "fcpbundle", "com.apple.FinalCutProLibrary", "Final Cut Pro", "FinalCutProApp",
         "FinalCutPro"},
        {CatalogTypeID::iMovie, 205, [] { return CatalogType::iMovie(); }, "iMovie", "iMovie",
         "imovielibrary", "com.apple.iMovieLibrary", "iMovie", "iMovieApp", "iMovie"},
        {CatalogTypeID::DaVinciResolve, 206, [] { return CatalogType::daVinciResolve(); }, "DaVinci Resolve",
         "DaVinci Resolve", none, none, "DaVinci Resolve", "DaVinciResolveApp", "DaVinciResolve"},
        {CatalogTypeID::PremierePro, 207, [] { return CatalogType::premierePro(); }, "Premiere Pro",
         "Premiere Pro", "prproj", "com.adobe.premiereproject", "Adobe Premiere Pro", "PremiereProApp",
         "AdobePremierePro"},
        {CatalogTypeID::Instagram, 1000, [] { return CatalogType::instagram(); }, "Instagram", "Instagram",
         none, "Files", "Instagram", none, "Instagram"},
        {CatalogTypeID::LightroomCloud, 1100, [] { return CatalogType::lightroomCloud(); }, "LightroomCloud",
         "Lightroom", none, "Files", "LightroomCloud", none, "LightroomCloud"},
        {CatalogTypeID::Bynder, 1200, [] { return CatalogType::bynder(); }, "Bynder", "Bynder", none, "Files",
         "Bynder", none, "Bynder"},
    };
    return rows;
}

} // namespace

TEST(CatalogKinds, TheConstantsCarryTheirRawValuesNamesFilesAndApplications) {
    // Must stop the test on a mismatch: the loop below indexes allCases() with the table's size
    // and would read past the end of a shorter list. A new kind without a row fails here too.
    ASSERT_EQ(CatalogTypeIDs::allCases().size(), kindTable().size());
    for (std::size_t i = 0; i < kindTable().size(); ++i) {
        const auto& row = kindTable()[i];
        // Adds the kind's name to each failure in this round, since the checks themselves print
        // only the differing values.
        SCOPED_TRACE(row.name);
        auto kind = row.constant();
        // Checks position as well as content. Moving an identifier within allCases() fails here
        // even if its raw value is unchanged.
        EXPECT_EQ(CatalogTypeIDs::allCases()[i], row.id);
        EXPECT_EQ(CatalogTypeIDs::rawValue(row.id), row.rawValue);
        EXPECT_EQ(kind.rawValue, row.rawValue);
        EXPECT_EQ(kind.shortName(), row.shortName);
        EXPECT_EQ(kind.name(), row.name);
        EXPECT_EQ(kind.searchableExtension(), row.searchableExtension);
        EXPECT_EQ(kind.UTTypeIdentifier(), row.UTTypeIdentifier);
        EXPECT_EQ(kind.appName(), row.appName);
        EXPECT_EQ(kind.appTypeName(), row.appType);
        EXPECT_EQ(kind.key(), row.key);
        // The identifier and the raw value both lead back to the constant.
        EXPECT_EQ(CatalogType(row.id).name(), row.name);
        // The next line dereferences a second lookup of the same number, so an empty result has to
        // end the test first.
        ASSERT_TRUE(CatalogType::fromRawValue(row.rawValue));
        EXPECT_EQ(CatalogType::fromRawValue(row.rawValue)->shortName(), row.shortName);
    }
}

TEST(CatalogKinds, OnlyTheTwentySixRawValuesAreKinds) {
    // The numbers sit at the edges of the used ranges: -1 lies below 0, 15 follows 14, 199 and 208
    // enclose 200 to 207, and 999 and 1001 enclose 1000. A lookup that accepted whole ranges would
    // fail.
    for (std::int64_t value : {-1, 15, 16, 199, 208, 999, 1001, 1300})
        EXPECT_FALSE(CatalogType::fromRawValue(value)) << value;
    // An empty optional is unequal to any kind, so this covers both that the lookup succeeds and
    // what it returns.
    EXPECT_EQ(CatalogType::fromRawValue(200), CatalogType::fileSystem());
}

TEST(CatalogKinds, SearchTypesDraggableNamesAndLegacyShortNames) {
    EXPECT_EQ(CatalogType::aperture().type(), "SearchType.Apple.Aperture");
    // Migrated libraries share the search type of ordinary Aperture ones although their raw
    // values, 14 and 1, differ. A search type therefore cannot be turned back into a single kind.
    EXPECT_EQ(CatalogType::migratedAperture().type(), "SearchType.Apple.Aperture");
    EXPECT_EQ(CatalogType::photosLegacy().type(), "SearchType.Apple.Photos");
    EXPECT_EQ(CatalogType::luminar3().type(), "SearchType.Skylum.Luminar3");
    EXPECT_EQ(CatalogType::luminar4().type(), "SearchType.Skylum.Luminar4");
    EXPECT_EQ(CatalogType::fileSystem().type(), "Files");
    EXPECT_EQ(CatalogType::googlePhotos().type(), "SearchType.GooglePhotosTakeOut");
    for (const auto& kind :
         {CatalogType::unknown(), CatalogType::dxo(), CatalogType::acdSee(), CatalogType::daVinciResolve()})
        EXPECT_FALSE(kind.type()) << kind.name();

    EXPECT_EQ(CatalogType::lightroom().draggableObjectName(), "lrcat");
    // Not the searchable extension, which is "cosessiondb" for this kind. The two texts serve
    // different calls and must not be derived from each other.
    EXPECT_EQ(CatalogType::captureOneSession().draggableObjectName(), "cosession");
    // Present but empty, unlike Aperture on the next line, which has no draggable name at all.
    EXPECT_EQ(CatalogType::fileSystem().draggableObjectName(), "");
    EXPECT_FALSE(CatalogType::aperture().draggableObjectName());

    // FileSystem has a legacy short name of its own, whereas its current one is "File System".
    // Lightroom gives "LR" from both calls.
    EXPECT_EQ(CatalogType::fileSystem().shortNameLegacy(), "Folders");
    EXPECT_EQ(CatalogType::lightroom().shortNameLegacy(), "LR");
    EXPECT_EQ(CatalogType::captureOne().alternateExtensions(), std::set<std::string>{"cocatalogdb"});
}

TEST(CatalogKinds, IdentityOrderAndHashFollowTheRawValueAlone) {
    // Shares raw value 2 with Lightroom and differs in its names and extension, so any comparison
    // that looked at those fields would tell the two apart.
    CatalogType renamed(2, "Other", "Other name", std::nullopt, "x", std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(renamed, CatalogType::lightroom());
    // Equal kinds must hash alike, or the unordered set below could hold both.
    EXPECT_EQ(std::hash<CatalogType>()(renamed), std::hash<CatalogType>()(CatalogType::lightroom()));
    // Order is numeric and not alphabetical: 2 comes before 200, and 1200 comes after 1100.
    EXPECT_LT(CatalogType::lightroom(), CatalogType::fileSystem());
    EXPECT_GT(CatalogType::bynder(), CatalogType::lightroomCloud());
    EXPECT_EQ(CatalogType::premierePro().id(), 207);
    // The second element counts as a duplicate of the first and is dropped, leaving one entry
    // although the names differ.
    std::unordered_set<CatalogType> set{CatalogType::lightroom(), renamed};
    EXPECT_EQ(set.size(), 1u);
}

TEST(CatalogKinds, CodingKeepsTheRawValueOnly) {
    // Names and extensions stay out of the stored form, so changing them does not affect data
    // already written.
    EXPECT_EQ(nlohmann::json(CatalogType::lightroom()).dump(), R"({"rawValue":2})");
    auto decoded = nlohmann::json::parse(R"({"rawValue": 201})").get<CatalogType>();
    EXPECT_EQ(decoded, CatalogType::googlePhotos());
    // Decoding does not look the constant up. The result equals googlePhotos() because both hold
    // 201, yet its texts are empty; code that needs them has to go through fromRawValue().
    EXPECT_EQ(decoded.name(), "");
    EXPECT_EQ(decoded.shortName(), "");
    EXPECT_FALSE(decoded.searchableExtension());
    // An unknown integer decodes; it is no constant.
    auto unknown = nlohmann::json::parse(R"({"rawValue": 77})").get<CatalogType>();
    EXPECT_EQ(unknown.rawValue, 77);
    // Covers a missing key, a string, a fraction, a boolean and something that is not an object.
    // The fraction needs an explicit check in the decoder, because the JSON library's own integer
    // conversion would cut 2.5 down to 2 without an error.
    for (const char* bad :
         {R"({})", R"({"rawValue": "2"})", R"({"rawValue": 2.5})", R"({"rawValue": true})", "[2]"})
        EXPECT_THROW(nlohmann::json::parse(bad).get<CatalogType>(), nlohmann::json::exception) << bad;
}

TEST(CatalogKinds, ModifiableConstantsKeepTheLastWrittenValue) {
    // A copy taken before the change, so that the constant can be restored from it at the end.
    const auto original = CatalogType::instagram();
    CatalogType::modifyInstagram([](CatalogType& kind) {
        kind = CatalogType(1000, "IG", "Instagram Export", std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    });
    EXPECT_EQ(CatalogType::instagram().shortName(), "IG");
    // A kind built from the identifier sees the change as well, so both routes read the same
    // stored value.
    EXPECT_EQ(CatalogType(CatalogTypeID::Instagram).name(), "Instagram Export");
    // Other tests in this process expect the stock names. The checks above are the non-fatal sort,
    // so this line is reached even when one of them fails.
    CatalogType::setInstagram(original);
    EXPECT_EQ(CatalogType::instagram().shortName(), "Instagram");
}

TEST(CatalogKinds, SharedListsAndFolderKinds) {
    EXPECT_EQ(CatalogType::packageExtensions(),
              (std::set<std::string>{"aplibrary", "migratedaplibrary", "migratedphotoslibrary",
                                     "photoslibrary", "cocatalog", "fcpbundle", "imovielibrary"}));
    // Collected into a vector because the sequence is part of the contract: 200 stands between 2
    // and 8, so the list is not sorted by number.
    std::vector<std::int64_t> shortList;
    for (const auto& kind : CatalogType::shortList())
        shortList.push_back(kind.rawValue);
    EXPECT_EQ(shortList, (std::vector<std::int64_t>{2, 200, 8, 11, 12}));
    for (const auto& id : CatalogTypeIDs::allCases()) {
        CatalogType kind(id);
        // Compares both ways: the two folder kinds must say yes and the other identifiers must say
        // no.
        EXPECT_EQ(kind.isFolderBased(), id == CatalogTypeID::FileSystem || id == CatalogTypeID::GooglePhotos);
    }
}

// The lookup wants the bare extension in its exact lower-case form; a capitalised one or one with
// a leading dot finds nothing. Several extensions can lead to one kind, and the result need not be
// the kind that lists the extension: "migratedaplibrary" gives 1 and not 14.
TEST(CatalogKinds, KindOfAnExtension) {
    struct Case {
        const char* extension;
        std::optional<std::int64_t> rawValue;
    };
    // Where two kinds share an extension one has to win: "luminar" belongs to both Luminar3 and
    // Luminar4, and the lookup answers 11, which is Luminar4. The alternate extension
    // "cocatalogdb" leads to 8 just as "cocatalog" does.
    const std::vector<Case> cases{
        {"aplibrary", 1},
        {"migratedaplibrary", 1},
        {"lrcat", 2},
        {"migratedphotoslibrary", 3},
        {"cocatalog", 8},
        {"cocatalogdb", 8},
        {"cosessiondb", 9},
        {"luminar", 11},
        {"luminarai", 12},
        {"luminarneo", 13},
        {"ivc", 202},
        {"mpcatalog", 203},
        {"photoslibrary", 4},
        {"fcpbundle", 204},
        {"imovielibrary", 205},
        {"prproj", 207},
        {"LRCAT", {}},
        {".lrcat", {}},
        {"migratedphotolibrary", {}},
        {"", {}},
        {"jpg", {}},
    };
    for (const auto& c : cases) {
        auto kind = CatalogType::fromFileExtension(c.extension);
        // Reduced to an optional number so that "no kind" can be compared directly with an empty
        // expectation.
        EXPECT_EQ(kind ? std::optional<std::int64_t>(kind->rawValue) : std::nullopt, c.rawValue)
            << c.extension;
    }
}

// Matching is looser than the lookup above. A kind's main extension is compared without regard to
// case, while alternate extensions must match exactly, so "CoCatalog" passes for Capture One and
// "COCATALOGDB" does not.
TEST(CatalogKinds, MatchingAnExtension) {
    struct Case {
        CatalogType kind;
        const char* extension;
        bool matches;
    };
    // The two rows with an empty extension show why absent and empty differ: DXO has no extension
    // and matches nothing here, whereas FileSystem's extension is itself empty and matches.
    const std::vector<Case> cases{
        {CatalogType::lightroom(), "LRCAT", true},
        {CatalogType::lightroom(), "lrcat", true},
        {CatalogType::photosLegacy(), "migratedphotoslibrary", false},
        {CatalogType::photosLegacy(), "migratedphotolibrary", true},
        {CatalogType::captureOne(), "cocatalogdb", true},
        {CatalogType::captureOne(), "COCATALOGDB", false},
        {CatalogType::captureOne(), "CoCatalog", true},
        {CatalogType::dxo(), "", false},
        {CatalogType::fileSystem(), "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kind.matchesExtension(c.extension), c.matches) << c.kind.name() << " " << c.extension;
}

// A trailing slash decides how a path is read. With it, the folder's contents can make it a
// session; without it and without resource values, the extension alone counts. The folders below
// differ in name and contents so that each branch has an example.
TEST(CatalogKinds, KindOfAURL) {
    TempDir dir("catalogkit-kinds");
    dir.mkdir("Plain");
    dir.mkdir("Shoot");
    dir.write("Shoot/Shoot.cosessiondb", "");
    dir.mkdir("Session2");
    dir.write("Session2/other.cosessiondb", "");
    dir.mkdir("Hidden");
    dir.write("Hidden/.x.cosessiondb", "");
    dir.mkdir("Fake.cocatalog");
    dir.mkdir("Library.photoslibrary");
    dir.mkdir("Odd.imovielibrary");

    auto kindOf = [](const std::filesystem::path& url) {
        auto kind = CatalogType::fromCatalogURL(url);
        return kind ? std::optional<std::int64_t>(kind->rawValue) : std::nullopt;
    };
    // Paths are joined as text to control whether they end in a slash.
    const auto root = dir.path().string();
    // No such file was created, so the answer comes from the extension and does not need the disk.
    EXPECT_EQ(kindOf(root + "/cat.lrcat"), 2);
    // A folder written without a trailing slash is judged by its extension.
    EXPECT_EQ(kindOf(root + "/Plain"), std::nullopt);
    EXPECT_EQ(kindOf(root + "/Plain/"), 200);
    EXPECT_EQ(kindOf(root + "/Shoot/"), 9);
    // The session file need not be named after its folder; any visible one directly inside is
    // enough.
    EXPECT_EQ(kindOf(root + "/Session2/"), 9);
    // The only session file here begins with a dot and is ignored, which leaves an ordinary
    // folder.
    EXPECT_EQ(kindOf(root + "/Hidden/"), 200);
    // Packages of the platform's type table take their extension's kind.
    EXPECT_EQ(kindOf(root + "/Library.photoslibrary/"), 4);
    // An empty folder will do: the name decides, and nothing inside it is checked for being a real
    // catalogue.
    EXPECT_EQ(kindOf(root + "/Fake.cocatalog/"), 8);

    // With resource values the disk is not asked whether it is a package.
    using RV = CatalogType::ResourceValues;
    auto withValues = [](const std::string& url, RV values) {
        auto kind = CatalogType::fromCatalogURL(url, values);
        return kind ? std::optional<std::int64_t>(kind->rawValue) : std::nullopt;
    };
    EXPECT_EQ(withValues(root + "/Plain", RV{true, false}), 200);
    // With both values unknown the call falls back on the extension, and "Plain" has none.
    EXPECT_EQ(withValues(root + "/Plain", RV{std::nullopt, std::nullopt}), std::nullopt);
    // Marked as a package, so it is not taken for a folder, and its extension belongs to no kind.
    // The result is empty instead of 200.
    EXPECT_EQ(withValues(root + "/Weird.bundle", RV{true, true}), std::nullopt);
    // The session test looks at the URL's form: without the slash it is a plain folder.
    EXPECT_EQ(withValues(root + "/Shoot", RV{true, false}), 200);
    EXPECT_EQ(withValues(root + "/Shoot/", RV{true, false}), 9);
    // A known extension wins over the folder answer even though the values say this is no package.
    EXPECT_EQ(withValues(root + "/Fake.cocatalog", RV{true, false}), 8);

    auto package = CatalogType::fromPackageURL(root + "/Odd.imovielibrary");
    ASSERT_TRUE(package);
    EXPECT_EQ(*package, CatalogType::iMovie());
    // The extension is a known one, but Lightroom catalogues are not among the packages, so this
    // narrower call refuses it.
    EXPECT_FALSE(CatalogType::fromPackageURL(root + "/cat.lrcat"));
}

// The check looks only at a folder's direct contents and requires the trailing slash. A folder
// that cannot be listed gives false and a log entry, not an exception.
TEST(CatalogKinds, CaptureOneSessionFolderTest) {
    CatalogKitTest::CatalogKitLogCapture log;
    TempDir dir("catalogkit-session");
    dir.mkdir("Work/Shoot");
    dir.write("Work/Shoot/Shoot.cosessiondb", "");
    EXPECT_TRUE(CatalogType::isCaptureOneSessionFolder(dir.path().string() + "/Work/Shoot/"));
    EXPECT_FALSE(CatalogType::isCaptureOneSessionFolder(dir.path().string() + "/Work/Shoot"));
    // The session file lies one level further down, in Shoot, and does not count for its parent.
    EXPECT_FALSE(CatalogType::isCaptureOneSessionFolder(dir.path().string() + "/Work/"));
    // Has to come before the missing folder is tried, since that call writes the very message
    // looked for. It shows that the ordinary negative answers above stay silent.
    EXPECT_FALSE(log.contains("Can't Parse folder"));
    EXPECT_FALSE(CatalogType::isCaptureOneSessionFolder(dir.path().string() + "/Missing/"));
    EXPECT_TRUE(log.contains("Can't Parse folder to find CaptureOneSession"));
}

TEST(CatalogKinds, FolderKindAsksTheGooglePhotosDetector) {
    TempDir dir("catalogkit-folderkind");
    dir.mkdir("Takeout");
    dir.mkdir("Plain");
    // Stands in for the real detector, answering by name alone so that no export has to be built
    // on disk. It stays installed for the whole process until it is replaced.
    CatalogType::setGooglePhotosExportDetector([](const std::string& path) {
        // The calls below pass a trailing slash, so this test on the ending also shows that the
        // detector receives the path without it.
        if (path.ends_with("Takeout"))
            return std::pair<bool, std::optional<std::string>>{true, path + "/Google Photos"};
        return std::pair<bool, std::optional<std::string>>{false, std::nullopt};
    });
    const auto root = dir.path().string();
    auto [exportKind, photos] = CatalogType::folderKind(root + "/Takeout/");
    EXPECT_EQ(exportKind, FSType::GooglePhoto);
    EXPECT_EQ(photos, std::filesystem::path(root + "/Takeout/Google Photos"));
    auto [plainKind, none] = CatalogType::folderKind(root + "/Plain/");
    EXPECT_EQ(plainKind, FSType::Finder);
    EXPECT_FALSE(none);
    // Not a folder, so neither part of the pair is filled; a plain folder, by contrast, still
    // reports Finder.
    auto [fileKind, fileFolder] = CatalogType::folderKind(root + "/cat.lrcat");
    EXPECT_FALSE(fileKind);
    EXPECT_FALSE(fileFolder);
    // Removes the stub so that later tests do not get its answers.
    CatalogType::setGooglePhotosExportDetector(nullptr);
}

TEST(CatalogKinds, ApplicationDescriptionsAreFoundByTypeName) {
    // Compares addresses: the lookup must hand out the shared object itself and not a copy.
    EXPECT_EQ(CatalogType::daVinciResolve().appType(), &DaVinciResolveApp::shared());
    EXPECT_EQ(CatalogType::lightroom().appType(), nullptr); // until its reader registers it
    // This kind has no application type name, so there is nothing to look up, unlike Lightroom,
    // which names a type that is not registered here.
    EXPECT_EQ(CatalogType::photosLegacy().appType(), nullptr);
}

TEST(DaVinciResolveDescription, VersionChecksLookAtTheMajorNumberOnly) {
    const auto& app = DaVinciResolveApp::shared();
    EXPECT_EQ(app.name(), "DaVinci Resolve");
    EXPECT_EQ(app.bundleIdentifier(), "com.blackmagic-design.DaVinciResolve");
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ(app.minimumVersion(), (SemanticVersion{18, 0, 0, std::nullopt, std::nullopt}));
    EXPECT_EQ(app.versionKeyInPList(), VersionKeyInPList{});
    EXPECT_FALSE(app.buildKeyInPList());
    EXPECT_FALSE(app.currentCatalogPaths());
    struct Case {
        std::optional<SemanticVersion> version;
        bool current;
        bool atLeastMinimum;
    };
    // Version 19.1.2 is both current and supported; 18.6 meets the minimum of 18 but is not the
    // reference; 17.4 falls below it. An unknown version counts as neither, so a caller cannot
    // take a missing number for a supported one.
    const std::vector<Case> cases{
        {SemanticVersion{19, 1, 2, std::nullopt, std::nullopt}, true, true},
        {SemanticVersion{18, 6, std::nullopt, std::nullopt, std::nullopt}, false, true},
        {SemanticVersion{17, 4, std::nullopt, std::nullopt, std::nullopt}, false, false},
        {std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app.isReferenceVersion(c.version), c.current);
        EXPECT_EQ(app.isSupported(c.version), c.atLeastMinimum);
    }
}
