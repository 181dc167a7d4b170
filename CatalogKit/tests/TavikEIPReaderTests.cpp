/*
 * Builds small EIP packages, which are ZIP archives holding a manifest.xml, and runs
 * TavikEIPReader over them. A fixture test writes a package into its temporary directory and hands
 * the path to update, after which rawPath and destinationURL can be asked; extractImage then
 * writes the RAW entry below the extraction folder. Failures come back as empty optionals, and
 * several also leave a message in the captured log, so the tests look at both. The last two tests
 * call the manifest decoder and the destination check directly, without an archive.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <zip.h>

#include "CatalogKit/Utils/TavikEIPReader.h"
#include "CatalogKit/tests/CatalogKitLogCapture.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

// Writes a ZIP archive of stored (uncompressed) entries.
void makeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A fatal assertion returns from this helper alone. The calling test carries on and will then
    // fail again on the absent package.
    ASSERT_NE(archive, nullptr);
    // The pair is bound by reference because libzip reads the content only in zip_close. A copy
    // made for each pass would be gone by then.
    for (const auto& [name, content] : entries) {
        // The entries are read at close, from `entries`.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        ASSERT_NE(source, nullptr);
        // The index is signed because a failed add returns -1, so it is checked before the cast to
        // unsigned below.
        auto index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        // Stored entries keep their content byte for byte in the archive.
        // ADamagedRawEntryLeavesNoFile relies on this to find and alter the RAW bytes.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Inserts rawPath without XML escaping, so it must not contain markup characters. The extra text
// lands after Version, as a sibling of the other fields.
std::string manifest(const std::string& rawPath, const std::string& extra = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Manifest>\n  <Platform>1</Platform>\n  <File>\n    "
           "<RawPath>" +
           rawPath + "</RawPath>\n  </File>\n  <Version>2</Version>" + extra + "\n</Manifest>";
}

// A file that cannot be opened gives an empty string, so a comparison with expected content fails
// instead of throwing.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct EIPFixture : ::testing::Test {
    QuilloTest::TempDir dir{"catalogkit-eip"};
    // Initialized from dir, so it has to stay declared after it.
    fs::path extraction = dir.mkdir("extraction");
    CatalogKitTest::CatalogKitLogCapture log;

    fs::path package(const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
        auto path = dir / name;
        makeZip(path, entries);
        return path;
    }
};

} // namespace

TEST_F(EIPFixture, ExtractsTheRawEntryThatTheManifestNames) {
    // Sixteen NUL bytes follow the closing tag. They are not legal XML, so the reader has to end
    // the text at </Manifest> before parsing.
    auto path = package("shot.eip", {{"manifest.xml", manifest("RAW/shot.iiq") + std::string(16, '\0')},
                                     {"RAW/shot.iiq", "raw bytes"}});
    TavikEIPReader reader(extraction);
    reader.update(path.string());
    EXPECT_EQ(reader.rawPath(), "RAW/shot.iiq");
    ASSERT_TRUE(reader.destinationURL());
    auto extracted = reader.extractImage();
    ASSERT_TRUE(extracted);
    EXPECT_EQ(readFile(*extracted), "raw bytes");
    EXPECT_TRUE(extracted->string().starts_with(extraction.string()));
    EXPECT_TRUE(log.contains("Image extracted successfully to "));
    // The second call does not read the package again.
    fs::remove(path);
    EXPECT_EQ(reader.extractImage(), extracted);
    reader.cleanUp();
    EXPECT_FALSE(fs::exists(*extracted));
    // The package was removed above and cleanUp deleted the extracted copy, so there is nothing
    // left to return or to extract again.
    EXPECT_FALSE(reader.extractImage());
}

TEST_F(EIPFixture, UnreadableManifests) {
    struct Case {
        const char* name;
        std::string manifestText;
        const char* logged;
    };
    // The bad bytes of the first case stand after </Manifest> and still fail, so the UTF-8 check
    // covers the whole entry and not just the part that is parsed. An empty RawPath and a missing
    // File share one message, while a File without RawPath is a decoding error.
    const std::vector<Case> cases{
        {"invalid-utf8", manifest("a.iiq") + "\xff\xfe", "Unexpected error when reading from EIP: "},
        {"no-closing-tag", "<Manifest><File><RawPath>a.iiq</RawPath></File>", "Missing </Manifest> tag"},
        {"platform-text", manifest("a.iiq", "<Type>one</Type>"), "Unexpected error when reading from EIP: "},
        {"file-without-rawpath", "<Manifest><File></File></Manifest>",
         "Unexpected error when reading from EIP: "},
        {"empty-rawpath", manifest(""), "Failed finding RawPath inside manifest.xml in EIP"},
        {"no-file", "<Manifest><Version>1</Version></Manifest>",
         "Failed finding RawPath inside manifest.xml in EIP"},
        {"climbs-out", manifest("../../outside.iiq"), "leaves the extraction folder"},
        {"absolute", manifest("/etc/outside.iiq"), "leaves the extraction folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every package does contain a.iiq, so a failure comes from the manifest and not from an
        // absent RAW entry.
        auto path =
            package(std::string(c.name) + ".eip", {{"manifest.xml", c.manifestText}, {"a.iiq", "raw"}});
        // The log grows over all cases. This count is the index of the first line that the current
        // case adds.
        const auto before = log.lines().size();
        TavikEIPReader reader(extraction);
        reader.update(path.string());
        EXPECT_FALSE(reader.destinationURL());
        EXPECT_FALSE(reader.extractImage());
        const auto lines = log.lines();
        ASSERT_GT(lines.size(), before);
        EXPECT_NE(lines[before].find(c.logged), std::string::npos) << lines[before];
    }
    EXPECT_FALSE(fs::exists(dir / "outside.iiq"));
}

TEST_F(EIPFixture, MissingPiecesOfThePackage) {
    // One reader serves all three packages, so each update must replace what the previous one
    // left.
    TavikEIPReader reader(extraction);
    dir.write("plain.eip", "not a zip archive");
    reader.update((dir / "plain.eip").string());
    EXPECT_FALSE(reader.destinationURL());
    // A file that is no ZIP archive is passed over silently. This has to be checked before the
    // next update, which does log.
    EXPECT_TRUE(log.lines().empty());

    reader.update(package("nomanifest.eip", {{"a.iiq", "raw"}}).string());
    EXPECT_TRUE(log.contains("Failed finding manifest.xml in EIP"));
    EXPECT_FALSE(reader.extractImage());

    reader.update(package("noraw.eip", {{"manifest.xml", manifest("missing.iiq")}}).string());
    EXPECT_TRUE(log.contains("Failed finding entry for rawPath in EIP"));
    // The destination follows from the manifest alone, so it is set even though the entry is
    // missing and no file will be written there.
    EXPECT_TRUE(reader.destinationURL());
    EXPECT_FALSE(reader.extractImage());
}

TEST_F(EIPFixture, ADamagedRawEntryLeavesNoFile) {
    const std::string raw(5000, 'R');
    auto path = package("damaged.eip", {{"manifest.xml", manifest("a.iiq")}, {"a.iiq", raw}});
    // Change one stored byte of the RAW entry, so its CRC-32 no longer matches.
    auto bytes = readFile(path);
    // The first run of a hundred R's is the start of the stored RAW data, since the names and the
    // manifest hold no such run. Changing a byte 50 further on keeps the length, so the offsets
    // and sizes in the archive stay right and only the checksum fails.
    auto at = bytes.find(std::string(100, 'R'));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 50] = 'X';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    TavikEIPReader reader(extraction);
    reader.update(path.string());
    ASSERT_TRUE(reader.destinationURL());
    EXPECT_FALSE(reader.extractImage());
    EXPECT_TRUE(log.contains("Unexpected error when reading from EIP: "));
    // Bytes may already have been written when the mismatch is found, so the reader must remove
    // its output on failure.
    EXPECT_FALSE(fs::exists(*reader.destinationURL()));
}

TEST_F(EIPFixture, AnOversizedManifestIsRefused) {
    // The padding alone is as long as the limit, so the entry exceeds it by the length of the
    // manifest text.
    auto big = manifest("a.iiq") + std::string(TavikEIPReader::maximumManifestSize, ' ');
    auto path = package("big.eip", {{"manifest.xml", big}, {"a.iiq", "raw"}});
    TavikEIPReader reader(extraction);
    reader.update(path.string());
    EXPECT_FALSE(reader.destinationURL());
    EXPECT_TRUE(log.contains("entry larger than"));
}

TEST_F(EIPFixture, ANewPackageDeletesTheFirstOnesExtraction) {
    auto first = package("one.eip", {{"manifest.xml", manifest("one.iiq")}, {"one.iiq", "1"}});
    auto second = package("two.eip", {{"manifest.xml", manifest("two.iiq")}, {"two.iiq", "2"}});
    TavikEIPReader reader(extraction);
    reader.update(first.string());
    auto one = reader.extractImage();
    ASSERT_TRUE(one);
    reader.update(second.string());
    // The deletion is due in update itself, before extractImage is called for the second package.
    EXPECT_FALSE(fs::exists(*one));
    auto two = reader.extractImage();
    ASSERT_TRUE(two);
    EXPECT_EQ(readFile(*two), "2");
}

TEST_F(EIPFixture, TwoReadersOfOnePackageKeepTheirOwnFiles) {
    auto path = package("shared.eip", {{"manifest.xml", manifest("RAW/s.iiq")}, {"RAW/s.iiq", "shared"}});
    // Held by pointer so that this reader can be destroyed in the middle of the test while the
    // other lives on.
    auto other = std::make_unique<TavikEIPReader>(extraction);
    TavikEIPReader reader(extraction);
    other->update(path.string());
    reader.update(path.string());
    auto mine = reader.extractImage();
    auto theirs = other->extractImage();
    ASSERT_TRUE(mine);
    ASSERT_TRUE(theirs);
    EXPECT_NE(*mine, *theirs);
    other.reset();
    EXPECT_FALSE(fs::exists(*theirs));
    EXPECT_EQ(readFile(*mine), "shared");
}

TEST(EIPManifestDecoding, FieldsAndTheirTypes) {
    auto m =
        EIPManifest::decode("<Manifest><Platform> 3 </Platform><File><RawPath>  a/b.iiq \n</RawPath></File>"
                            "<MinorVersion>-1</MinorVersion></Manifest>");
    EXPECT_EQ(m.platform, 3);
    EXPECT_EQ(m.minorVersion, -1);
    // An absent element gives an empty optional, whereas the empty Version element below is an
    // error.
    EXPECT_FALSE(m.version);
    ASSERT_TRUE(m.file);
    EXPECT_EQ(m.file->rawPath, "a/b.iiq");
    EXPECT_THROW(EIPManifest::decode("<Manifest><Version>1.5</Version></Manifest>"), std::exception);
    EXPECT_THROW(EIPManifest::decode("<Manifest><Version></Version></Manifest>"), std::exception);
    EXPECT_THROW(EIPManifest::decode("not xml"), std::exception);
}

TEST(EIPDestination, EntryPathsMustStayInsideTheFolder) {
    const fs::path folder = "/tmp/x";
    struct Case {
        const char* entry;
        std::optional<fs::path> destination;
    };
    // Paths are judged after their dots are resolved: RAW/../a.iiq stays inside as /tmp/x/a.iiq,
    // but RAW/../../a.iiq would become /tmp/a.iiq. A trailing slash names no file, and a backslash
    // climb is refused although POSIX treats the backslash as an ordinary character.
    const std::vector<Case> cases{
        {"RAW/a.iiq", fs::path("/tmp/x/RAW/a.iiq")},
        {"./a.iiq", fs::path("/tmp/x/a.iiq")},
        {"RAW/../a.iiq", fs::path("/tmp/x/a.iiq")},
        {"../a.iiq", std::nullopt},
        {"RAW/../../a.iiq", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"", std::nullopt},
        {"RAW/", std::nullopt},
        {"..\\a.iiq", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TavikEIPReader::destinationInside(folder, c.entry), c.destination) << c.entry;
}
