#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/FileSystem/IntegrityFiles.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;

namespace {

struct TinyRecord {
    std::string label;
    std::string encodeIntegrityJSON() const { return nlohmann::json{{"label", label}}.dump(); }
    static TinyRecord decodeIntegrityJSON(const std::string& text) {
        return TinyRecord{nlohmann::json::parse(text).at("label").get<std::string>()};
    }
};

using Parser = IntegrityFileParser<TinyRecord>;

std::string contents(const std::filesystem::path& p) { return IntegrityFileIO::readText(p); }

} // namespace

TEST(FileSystemIntegrityFiles, NamesRoundTripExactly) {
    const std::vector<std::pair<IntegrityFiles, std::string>> table{
        {IntegrityFiles::hiddenIntegrityFile, ".tavik-integrity.json"},
        {IntegrityFiles::hiddenBackupIntegrityFile, ".tavik-integrity.backup.json"},
        {IntegrityFiles::integrityFile, "tavik-integrity.json"},
        {IntegrityFiles::backupIntegrityFile, "tavik-integrity.backup.json"},
    };
    for (const auto& [file, name] : table) {
        EXPECT_EQ(rawValue(file), name);
        EXPECT_EQ(integrityFilesFromRaw(name), file);
    }
    EXPECT_FALSE(integrityFilesFromRaw("tavik-integrity.JSON"));
    EXPECT_FALSE(integrityFilesFromRaw(""));

    Parser parser("/data/catalog", "/data/integrity/ABC");
    EXPECT_EQ(parser.url(IntegrityFiles::integrityFile), "/data/integrity/ABC/tavik-integrity.json");
    EXPECT_EQ(parser.url(IntegrityFiles::hiddenBackupIntegrityFile), "/data/integrity/ABC/.tavik-integrity.backup.json");
}

TEST(FileSystemIntegrityFiles, WriteCreatesTheFolderAndReadsBack) {
    QuilloTest::TempDir dir;
    Parser parser(dir.path(), dir / "a/b/ABC");
    parser.write(std::nullopt, IntegrityFiles::integrityFile);
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));

    parser.write(TinyRecord{"one"}, IntegrityFiles::integrityFile);
    ASSERT_TRUE(parser.fileExists(IntegrityFiles::integrityFile));
    EXPECT_EQ(parser.read(IntegrityFiles::integrityFile)->label, "one");

    parser.write(TinyRecord{"two"}, IntegrityFiles::integrityFile);
    EXPECT_EQ(parser.read()->label, "two");
    // Only the record is left in the folder: no temporary file survives.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "a/b/ABC"))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(FileSystemIntegrityFiles, AFailedWriteKeepsTheOldRecord) {
    QuilloTest::TempDir dir;
    Parser parser(dir.path(), dir.path());
    parser.write(TinyRecord{"kept"}, IntegrityFiles::integrityFile);
    // A folder where the temporary file should go makes the write fail.
    Parser blocked(dir.path(), dir / "tavik-integrity.json" / "inside");
    EXPECT_THROW(blocked.write(TinyRecord{"new"}, IntegrityFiles::integrityFile), IntegrityFileError);
    EXPECT_EQ(parser.read()->label, "kept");
}

TEST(FileSystemIntegrityFiles, ADamagedRecordIsAnErrorNotAnAbsentOne) {
    QuilloTest::TempDir dir;
    Parser parser(dir.path(), dir.path());
    EXPECT_FALSE(parser.read());
    EXPECT_FALSE(parser.read(IntegrityFiles::integrityFile));

    for (const std::string damaged : {"{\"label\":", "", "[1,2]", "{\"other\":1}"}) {
        dir.write("tavik-integrity.json", damaged);
        dir.write("tavik-integrity.backup.json", TinyRecord{"backup"}.encodeIntegrityJSON());
        EXPECT_THROW(parser.read(IntegrityFiles::integrityFile), IntegrityFileError) << damaged;
        EXPECT_THROW(parser.read(), IntegrityFileError) << damaged;
    }
}

TEST(FileSystemIntegrityFiles, ReadMigratesTheHiddenName) {
    QuilloTest::TempDir dir;
    Parser parser(dir.path(), dir.path());
    dir.write(".tavik-integrity.json", TinyRecord{"hidden"}.encodeIntegrityJSON());
    EXPECT_EQ(parser.read()->label, "hidden");
    EXPECT_TRUE(parser.fileExists(IntegrityFiles::integrityFile));
    EXPECT_TRUE(parser.fileExists(IntegrityFiles::hiddenIntegrityFile));

    // With both present the visible one is read and the hidden one untouched.
    dir.write(".tavik-integrity.json", TinyRecord{"older"}.encodeIntegrityJSON());
    EXPECT_EQ(parser.read()->label, "hidden");
    EXPECT_EQ(contents(dir / ".tavik-integrity.json"), TinyRecord{"older"}.encodeIntegrityJSON());
}

TEST(FileSystemIntegrityFiles, CopyAndRemove) {
    QuilloTest::TempDir dir;
    Parser parser(dir.path(), dir.path());
    dir.write("tavik-integrity.json", "old");
    parser.copy(IntegrityFiles::hiddenIntegrityFile, IntegrityFiles::integrityFile);
    EXPECT_EQ(contents(dir / "tavik-integrity.json"), "old");

    dir.write(".tavik-integrity.json", "new");
    parser.copy(IntegrityFiles::hiddenIntegrityFile, IntegrityFiles::integrityFile);
    EXPECT_EQ(contents(dir / "tavik-integrity.json"), "new");

    EXPECT_TRUE(parser.remove(IntegrityFiles::integrityFile));
    EXPECT_FALSE(parser.remove(IntegrityFiles::integrityFile));
}
