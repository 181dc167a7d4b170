/*
 * Reads small files line by line with different delimiters, chunk sizes and encodings, and checks
 * what comes back at the end of the file, after a rewind and for bytes that cannot be decoded.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Core/StreamReader/StreamReader.h"
#include "TestTempDir.h"

using namespace Core;

namespace {
std::vector<std::string> readAll(const std::filesystem::path& p, const std::string& delim,
                                 std::int64_t chunk) {
    auto reader = StreamReader::make(p, delim, StringEncoding::utf8, chunk);
    std::vector<std::string> lines;
    while (auto line = reader->nextLine())
        lines.push_back(*line);
    return lines;
}
} // namespace

TEST(StreamReader, LinesAcrossChunkSizes) {
    CoreTest::TempDir dir;
    struct Case {
        std::string content, delim;
        std::vector<std::string> lines;
    };
    // A final delimiter adds no empty line, but two in a row do. With "\r\n" as the delimiter a
    // lone "\r" stays in the line.
    std::vector<Case> cases{
        {"a\nbb\nccc\n", "\n", {"a", "bb", "ccc"}},
        {"a\nbb\nccc", "\n", {"a", "bb", "ccc"}},
        {"a\n\nb", "\n", {"a", "", "b"}},
        {"", "\n", {}},
        {"one\r\ntwo\r\nthree", "\r\n", {"one", "two", "three"}},
        {"x\ry\r\nz", "\r\n", {"x\ry", "z"}},
    };
    for (const auto& c : cases) {
        auto path = dir.write("f.txt", c.content);
        // Chunks of one byte split "\r\n" across two reads, so the reader must find a delimiter
        // that spans chunks.
        for (std::int64_t chunk : {1, 2, 3, 4096})
            EXPECT_EQ(readAll(path, c.delim, chunk), c.lines) << chunk;
    }
}

TEST(StreamReader, RewindAndMissingFileAndBadEncoding) {
    CoreTest::TempDir dir;
    EXPECT_EQ(StreamReader::make(dir.path() / "missing", "\n", StringEncoding::utf8, 16), nullptr);
    auto path = dir.write("f.txt", "first\nsecond\n");
    auto reader = StreamReader::make(path, "\n", StringEncoding::utf8, 3);
    EXPECT_EQ(reader->nextLine(), "first");
    EXPECT_EQ(reader->nextLine(), "second");
    EXPECT_EQ(reader->nextLine(), std::nullopt);
    reader->rewind();
    EXPECT_EQ(reader->nextLine(), "first");

    auto bad = dir.write("bad.txt", std::string("ok\n\xff\xfe\nafter\n"));
    auto r2 = StreamReader::make(bad, "\n", StringEncoding::utf8, 8);
    EXPECT_EQ(r2->nextLine(), "ok");
    EXPECT_EQ(r2->nextLine(), std::nullopt); // undecodable, consumed
    // Reading can go on after an undecodable line, so an empty result alone does not prove the end
    // of the file.
    EXPECT_EQ(r2->nextLine(), "after");
    auto r3 = StreamReader::make(bad, "\n", StringEncoding::isoLatin1, 8);
    r3->nextLine();
    // In Latin-1 each byte is a character, so 0xff and 0xfe decode and come back as two bytes each
    // in UTF-8.
    EXPECT_EQ(r3->nextLine(), "\xc3\xbf\xc3\xbe");
}
