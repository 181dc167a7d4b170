#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/CatalogSidecar.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/CatalogIdentityFile.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/HasCatalogIntegrityFile.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/iMovieLibrary.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "CatalogKit/tests/FakeCatalogReader.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

struct Record {
    std::string name;
    std::string encodeIntegrityJSON() const { return nlohmann::json{{"name", name}}.dump(); }
    static Record decodeIntegrityJSON(const std::string& text) {
        return Record{nlohmann::json::parse(text).at("name").get<std::string>()};
    }
};

class IntegrityReader : public CatalogKitTest::FakeReaderBase, public HasCatalogIntegrityFile<Record> {
public:
    explicit IntegrityReader(fs::path folder) : folder_(std::move(folder)) {}
    const Record& integrity() const override { return current; }
    const std::optional<Record>& integritySnapshot() const override { return snapshot; }
    fs::path integrityFolderUrl() const override { return folder_; }
    void setIntegrityFolderUrl(const fs::path& url) override { folder_ = url; }
    void saveIntegrityFile(Platform::Date) override {
        writeIntegrity(current, IntegrityFiles::integrityFile);
        snapshot = current;
    }
    void loadIntegritySnapshot() override { snapshot = readCurrentOrHidden(); }

    Record current{"now"};
    std::optional<Record> snapshot;

private:
    fs::path folder_;
};

class FolderReader : public CatalogKitTest::FakeReaderBase, public FinderCatalogSidecarFile {
public:
    using FakeReaderBase::FakeReaderBase;
};

class LibraryReader : public CatalogKitTest::FakeReaderBase, public iMovieLibrary::iMovieCatalogSidecarFile {
public:
    LibraryReader(fs::path url, fs::path ours) : FakeReaderBase(std::move(url)), ours_(std::move(ours)) {}
    fs::path ourRootFolder() const override { return ours_; }

private:
    fs::path ours_;
};

} // namespace

TEST(FinderIntegrityFiles, WritesReadsCopiesAndRemoves) {
    QuilloTest::TempDir dir;
    IntegrityReader reader(dir / "deep/integrity");
    EXPECT_EQ(reader.integrityFileUrl(IntegrityFiles::hiddenBackupIntegrityFile),
              dir / "deep/integrity/.tavik-integrity.backup.json");
    EXPECT_FALSE(reader.decodeIntegrity(IntegrityFiles::integrityFile));
    EXPECT_FALSE(reader.removeIntegrityFile(IntegrityFiles::integrityFile));
    reader.writeIntegrity(std::nullopt, IntegrityFiles::integrityFile);
    EXPECT_FALSE(reader.integrityFileExists(IntegrityFiles::integrityFile));

    reader.saveIntegrityFile(Platform::now());
    EXPECT_EQ(reader.decodeIntegrity(IntegrityFiles::integrityFile)->name, "now");
    reader.writeIntegrity(Record{"again"}, IntegrityFiles::integrityFile);
    EXPECT_EQ(reader.decodeIntegrity(IntegrityFiles::integrityFile)->name, "again");

    // No hidden file: the visible one stays.
    reader.copyIntegrityFile(IntegrityFiles::hiddenIntegrityFile, IntegrityFiles::integrityFile);
    EXPECT_EQ(reader.decodeIntegrity(IntegrityFiles::integrityFile)->name, "again");
    reader.writeIntegrity(Record{"old"}, IntegrityFiles::hiddenIntegrityFile);
    reader.copyIntegrityFile(IntegrityFiles::hiddenIntegrityFile, IntegrityFiles::integrityFile);
    EXPECT_EQ(reader.decodeIntegrity(IntegrityFiles::integrityFile)->name, "old");
    EXPECT_TRUE(reader.integrityFileExists(IntegrityFiles::hiddenIntegrityFile));

    EXPECT_TRUE(reader.removeIntegrityFile(IntegrityFiles::integrityFile));
    reader.loadIntegritySnapshot();
    ASSERT_TRUE(reader.snapshot);
    EXPECT_EQ(reader.snapshot->name, "old");
    for (const auto& entry : fs::directory_iterator(dir / "deep/integrity"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(FinderIntegrityFiles, ADamagedOrEmptyFileIsAnErrorNeverAbsent) {
    QuilloTest::TempDir dir;
    IntegrityReader reader(dir.path());
    for (const std::string content : {"", "{\"name\":", "[1,2]"}) {
        dir.write("tavik-integrity.json", content);
        EXPECT_THROW(reader.decodeIntegrity(IntegrityFiles::integrityFile), IntegrityFileError) << content;
        EXPECT_THROW(reader.loadIntegritySnapshot(), IntegrityFileError) << content;
    }
    // A failed write leaves the former file whole.
    reader.writeIntegrity(Record{"kept"}, IntegrityFiles::integrityFile);
    fs::create_directories(dir / "tavik-integrity.backup.json" / "blocker");
    EXPECT_THROW(reader.writeIntegrity(Record{"x"}, IntegrityFiles::backupIntegrityFile), IntegrityFileError);
    EXPECT_EQ(reader.decodeIntegrity(IntegrityFiles::integrityFile)->name, "kept");
}

TEST(FinderCatalogIdentity, TheIdentityFileLivesInTheRootFolder) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir;
    EXPECT_EQ(sidecarFilesFromRaw(".tavik-uuid.json"), SidecarFiles::sidecarFile);
    EXPECT_FALSE(sidecarFilesFromRaw("tavik-uuid.json"));
    FolderReader reader(dir.path());
    EXPECT_EQ(reader.sidecarURL(), dir / ".tavik-uuid.json");
    EXPECT_FALSE(reader.readSidecarFile());
    auto uuid = getSidecarUUID(reader);
    ASSERT_TRUE(uuid);
    EXPECT_TRUE(reader.sidecarExists());
    EXPECT_EQ(reader.readSidecarFile()->uuid, *uuid);
    EXPECT_EQ(getSidecarUUID(reader), uuid);

    dir.write(".tavik-uuid.json", "not json");
    EXPECT_ANY_THROW(reader.readSidecarFile());
}

TEST(FinderCatalogIdentity, AnIMovieLibraryIsNeverWrittenInto) {
    CatalogKitTest::CatalogKitLogCapture log;
    QuilloTest::TempDir dir;
    const auto library = dir / "Family.imovielibrary";
    fs::create_directories(library);
    LibraryReader reader(library, dir / "ours");
    auto uuid = getSidecarUUID(reader);
    ASSERT_TRUE(uuid);
    EXPECT_TRUE(fs::is_empty(library));
    EXPECT_EQ(reader.sidecarURL().parent_path().parent_path(), dir / "ours/CatalogIdentities");
    EXPECT_EQ(getSidecarUUID(reader), uuid);
    LibraryReader other(dir / "Other.imovielibrary", dir / "ours");
    EXPECT_NE(other.sidecarURL(), reader.sidecarURL());
}

TEST(FinderScanDelegates, ValidatorsDecideWhichFoldersAreEntered) {
    SequenceAwareRecursionDelegate open(nullptr, [](const fs::path&) { ADD_FAILURE(); });
    EXPECT_TRUE(open.shouldDescend("/lib/Render Files"));
    SequenceAwareRecursionDelegate iMovie(std::make_shared<iMovieLibrary::iMovieFolderScannerDelegate>(), nullptr);
    const std::vector<std::pair<std::string, bool>> cases{
        {"/lib/Family.imovielibrary/Media", true},       {"/lib/Family.imovielibrary/Render Files", false},
        {"/lib/Family.imovielibrary/a/b/__Trash", false}, {"/lib/Family.imovielibrary/__trash", true},
        {"/lib/Family.imovielibrary/Analysis Files/", false}, {"/lib/Family.imovielibrary/Motion Templates", false},
        {"/lib/Family.imovielibrary/__Temp", false}};
    for (const auto& [folder, enters] : cases)
        EXPECT_EQ(iMovie.shouldDescend(folder), enters) << folder;
}

TEST(FinderScanDelegates, IMovieLibrariesByExtensionNameAndOptions) {
    EXPECT_TRUE(iMovieLibrary::acceptsPath("/m/Family.imovielibrary"));
    EXPECT_TRUE(iMovieLibrary::acceptsPath("/m/Family.imovielibrary/"));
    EXPECT_FALSE(iMovieLibrary::acceptsPath("/m/Family.iMovieLibrary"));
    EXPECT_FALSE(iMovieLibrary::acceptsPath("/m/Family.fcpbundle"));
    EXPECT_EQ(iMovieLibrary::catalogName("/m/Family.imovielibrary"), "Family");

    struct Other : Core::RecursiveFoldersScannerDelegate {
        bool shouldDescend(const fs::path&) override { return false; }
    };
    CatalogHelperConfiguration options{CatalogHelperConfigurationOption::stopRecursionForFolders(std::make_shared<Other>()),
                                       CatalogHelperConfigurationOption::finderFilterOnSideCar({SideCarType::xmp})};
    auto updated = iMovieLibrary::configuration(options);
    int validators = 0;
    for (const auto& option : updated)
        if (option.kind() == CatalogHelperConfigurationOption::Kind::stopRecursionForFolders) {
            ++validators;
            EXPECT_TRUE(std::dynamic_pointer_cast<iMovieLibrary::iMovieFolderScannerDelegate>(option.validator()));
        }
    EXPECT_EQ(validators, 1);
}
