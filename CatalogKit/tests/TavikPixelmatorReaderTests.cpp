/*
 * Checks TavikPixelmatorReader on documents whose metadata.info is a small SQLite database written
 * by the test. make takes a document that is either a folder or a ZIP file, puts a copy of the
 * database into the given temporary folder, and returns nothing when the document has none. getXmp
 * and getSize then read rows of document_info from that copy, which disappears with the reader.
 * The last test needs no document and covers the UTF-8 check on its own.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/Utils/TavikPixelmatorReader.h"
#include "CatalogKit/Utils/UTF8.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "CorePersistence/Database/Database.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "Platform/Foundation/Data.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;
using CorePersistence::DatabaseValue;

namespace {

Platform::Data bytes(const std::string& text) {
    return Platform::Data(text.begin(), text.end());
}

// Builds a 28-byte record: 12 header bytes, then width and height as 64-bit integers with the
// lowest byte first. A width of 4032, or 0x0FC0, is written as C0 0F followed by six zero bytes.
std::string sizeBlob(std::uint64_t width, std::uint64_t height, std::uint8_t header = 0xAA) {
    std::string out(12, static_cast<char>(header));
    for (auto value : {width, height})
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// The XMP text is base64 encoded below three nested keys; indexing a json value creates the
// missing objects on the way.
std::string metadataJSON(const std::string& xmp) {
    nlohmann::json j;
    j["versionSpecificInfo"]["imageMetadata"]["versionSpecificInfo"]["xmpData"] =
        Platform::base64Encoded(bytes(xmp));
    return j.dump();
}

// A document database with the given rows of document_info.
void makeDatabase(const fs::path& path, const std::vector<std::pair<std::string, DatabaseValue>>& rows) {
    CorePersistence::DatabaseQueue queue(path.string());
    queue.write([&](CorePersistence::Database& db) {
        // A BLOB column in SQLite converts nothing, so text, blobs and nulls keep the type they
        // were bound with. The case with text in place of a blob depends on it.
        db.execute("CREATE TABLE document_info (key TEXT, value BLOB)");
        for (const auto& [key, value] : rows)
            db.execute("INSERT INTO document_info (key, value) VALUES (?, ?)", {DatabaseValue(key), value});
    });
    // Closed before returning, so the database is no longer open here when its file is copied or
    // zipped.
    queue.close();
}

void zipFile(const fs::path& zipPath, const fs::path& file, const std::string& entryName) {
    int error = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // A length of -1 means up to the end of the file. The file is read in zip_close and must still
    // exist then.
    zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
    ASSERT_GE(zip_file_add(archive, entryName.c_str(), source, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(archive), 0);
}

struct PixelmatorFixture : ::testing::Test {
    QuilloTest::TempDir dir{"catalogkit-pxd"};
    // Kept apart from the documents, so that an empty folder proves the readers left nothing
    // behind.
    fs::path temporary = dir.mkdir("tmp");
    CatalogKitTest::CatalogKitLogCapture log;

    // The same database as a folder document and as a ZIP document.
    std::pair<fs::path, fs::path> documents(const std::vector<std::pair<std::string, DatabaseValue>>& rows) {
        auto folder = dir.mkdir("Image.pxd");
        makeDatabase(folder / "metadata.info", rows);
        auto file = dir / "Image-file.pxd";
        zipFile(file, folder / "metadata.info", "metadata.info");
        return {folder, file};
    }
};

} // namespace

TEST_F(PixelmatorFixture, FolderAndFileDocumentsGiveTheSameValues) {
    auto [folder, file] = documents({{"metadata-data", DatabaseValue(bytes(metadataJSON("<x:xmpmeta/>")))},
                                     {"size", DatabaseValue(bytes(sizeBlob(4032, 3024)))}});
    for (const auto& document : {folder, file}) {
        SCOPED_TRACE(document.string());
        auto reader = TavikPixelmatorReader::make(document.string(), temporary);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->getXmp(), "<x:xmpmeta/>");
        EXPECT_EQ(reader->getSize(), (TavikPixelmatorReader::Size{4032, 3024}));
        EXPECT_EQ(reader->destinationURL(), temporary / reader->dbName());
        EXPECT_EQ(reader->dbName().size(), 39u);
    }
    // Each reader's copy is gone with it.
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(PixelmatorFixture, ValuesThatAreMissingOrMalformed) {
    struct Case {
        const char* name;
        // Empty means that no row is inserted, which differs from a row whose value is NULL.
        std::optional<DatabaseValue> metadata;
        std::optional<std::string> xmp;
    };
    // Two failures give an empty string: JSON without the nested path, and text that is not JSON.
    // The others give no value. The base64 case has a full group of four characters but uses - and
    // _, which the standard alphabet lacks. In the last case the base64 is fine, but the decoded
    // byte C3 needs a continuation byte and 28 is not one.
    const std::vector<Case> cases{
        {"no path", DatabaseValue(bytes(R"({"versionSpecificInfo": {}})")), std::string()},
        {"not json", DatabaseValue(bytes("not json")), std::string()},
        {"no row", std::nullopt, std::nullopt},
        {"text, not a blob", DatabaseValue(std::string(metadataJSON("x"))), std::nullopt},
        {"null", DatabaseValue::null(), std::nullopt},
        {"not utf8", DatabaseValue(bytes("\xff\xfe")), std::nullopt},
        {"bad base64",
         DatabaseValue(bytes(
             R"({"versionSpecificInfo":{"imageMetadata":{"versionSpecificInfo":{"xmpData":"ab-_"}}}})")),
         std::nullopt},
        {"xmp not utf8", DatabaseValue(bytes(metadataJSON("\xc3\x28"))), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuilloTest::TempDir doc("catalogkit-pxd-case");
        std::vector<std::pair<std::string, DatabaseValue>> rows;
        if (c.metadata)
            rows.emplace_back("metadata-data", *c.metadata);
        makeDatabase(doc / "metadata.info", rows);
        auto reader = TavikPixelmatorReader::make(doc.path().string(), temporary);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->getXmp(), c.xmp);
        EXPECT_FALSE(reader->getSize());
    }
    // None of these cases counts as a failed extraction in the log, not even the missing size row.
    // A size row that is too short does, as the next test shows.
    EXPECT_FALSE(log.contains("Extracting"));
}

TEST_F(PixelmatorFixture, SizeRecordBytes) {
    QuilloTest::TempDir doc("catalogkit-pxd-size");
    // The width is 2^53 + 1, which lies halfway between two doubles and rounds to the even one,
    // 2^53. The header differs from the default filler to show that its bytes do not affect the
    // result.
    makeDatabase(doc / "metadata.info",
                 {{"size", DatabaseValue(bytes(sizeBlob(9007199254740993ULL, 7, 0x11)))}});
    auto reader = TavikPixelmatorReader::make(doc.path().string(), temporary);
    ASSERT_TRUE(reader);
    auto size = reader->getSize();
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 9007199254740992.0); // above 2^53 precision is lost
    EXPECT_EQ(size->height, 7.0);

    QuilloTest::TempDir shortDoc("catalogkit-pxd-short");
    // One byte short of the 28 that sizeBlob writes, so the height is incomplete.
    makeDatabase(shortDoc / "metadata.info", {{"size", DatabaseValue(bytes(std::string(27, '\1')))}});
    auto shortReader = TavikPixelmatorReader::make(shortDoc.path().string(), temporary);
    ASSERT_TRUE(shortReader);
    EXPECT_FALSE(shortReader->getSize());
    EXPECT_TRUE(log.contains("Extracting size failed with error:"));
}

TEST_F(PixelmatorFixture, DocumentsWithoutADatabase) {
    dir.mkdir("Empty.pxd");
    dir.write("plain.pxd", "not a zip");
    EXPECT_FALSE(TavikPixelmatorReader::make((dir / "Empty.pxd").string(), temporary));
    EXPECT_FALSE(TavikPixelmatorReader::make((dir / "plain.pxd").string(), temporary));
    EXPECT_FALSE(TavikPixelmatorReader::make((dir / "missing.pxd").string(), temporary));
    auto other = dir.write("other.txt", "x");
    zipFile(dir / "wrong.pxd", other, "other.txt");
    EXPECT_FALSE(TavikPixelmatorReader::make((dir / "wrong.pxd").string(), temporary));
    // A make that fails must not leave a partial copy in the temporary folder.
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(PixelmatorFixture, ADamagedCopyIsLoggedAsSevere) {
    QuilloTest::TempDir doc("catalogkit-pxd-broken");
    doc.write("metadata.info", "this is not an SQLite database, only text long enough to be read as one");
    auto reader = TavikPixelmatorReader::make(doc.path().string(), temporary);
    // make succeeds because the damage only shows when a getter queries the copy.
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->getXmp());
    EXPECT_TRUE(log.contains("Extracting xmp failed with error:"));
}

TEST(UTF8Text, WellFormedSequencesOnly) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The less obvious rejects are C0 AF, an overlong form of the slash; ED A0 80, the surrogate
    // U+D800; and F4 90 80 80, which would be U+110000, one past the last code point. The final
    // case breaks off after two bytes of a three-byte sequence.
    const std::vector<Case> cases{
        {"", true},
        {"plain", true},
        {"caf\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x93\xb7", true},
        {"\xff", false},
        {"\xc3", false},
        {"\xc3\x28", false},
        {"\xc0\xaf", false},
        {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false},
        {"ab\xe2\x82", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUTF8(c.text), c.valid) << c.text;
}
