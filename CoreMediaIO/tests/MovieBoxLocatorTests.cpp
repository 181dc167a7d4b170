#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CoreMediaIO/Video/MovieBoxLocator.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;
using namespace CoreMediaIO::MovieBoxLocator;

namespace {

void put32(Platform::Data& d, std::uint64_t v) {
    for (int s = 24; s >= 0; s -= 8)
        d.push_back(static_cast<std::uint8_t>(v >> s));
}
void put64(Platform::Data& d, std::uint64_t v) {
    for (int s = 56; s >= 0; s -= 8)
        d.push_back(static_cast<std::uint8_t>(v >> s));
}
void putText(Platform::Data& d, const std::string& t) { d.insert(d.end(), t.begin(), t.end()); }

// A box with a 32-bit size field (written as given) and `payload` bytes of filler.
void box(Platform::Data& d, const std::string& type, std::uint64_t sizeField, std::size_t payload,
         std::uint8_t fill = 0xAB) {
    put32(d, sizeField);
    putText(d, type);
    d.insert(d.end(), payload, fill);
}

struct File {
    Platform::Data bytes;
    std::istringstream stream;
    explicit File(Platform::Data b)
        : bytes(std::move(b)), stream(std::string(bytes.begin(), bytes.end()), std::ios::binary) {}
    std::optional<Platform::Data> locate(std::size_t headerLength = 65536) {
        const Platform::Data header(bytes.begin(),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(headerLength, bytes.size())));
        return movieBoxPayload(stream, header, bytes.size());
    }
};

} // namespace

TEST(MovieBoxLocatorTest, MovieBoxAfterFileTypeFromHeaderOrFromFile) {
    Platform::Data d;
    box(d, "ftyp", 24, 16);
    box(d, "moov", 1000, 992, 0x11);
    for (const std::size_t headerLength : {std::size_t(65536), std::size_t(16), std::size_t(40)}) {
        File f(d);
        const auto payload = f.locate(headerLength);
        ASSERT_TRUE(payload) << headerLength;
        EXPECT_EQ(payload->size(), 992u);
        EXPECT_EQ(Platform::Data(992, 0x11), *payload);
    }
}

TEST(MovieBoxLocatorTest, SizeZeroRunsToTheEndAndSizeOneHasALongHeader) {
    Platform::Data zero;
    box(zero, "ftyp", 16, 8);
    box(zero, "moov", 0, 50, 0x22);
    EXPECT_EQ(Platform::Data(50, 0x22), *File(zero).locate());

    Platform::Data wide;
    box(wide, "ftyp", 16, 8);
    put32(wide, 1);
    putText(wide, "moov");
    put64(wide, 16 + 40);
    wide.insert(wide.end(), 40, 0x33);
    box(wide, "free", 8, 0);
    EXPECT_EQ(Platform::Data(40, 0x33), *File(wide).locate());
}

TEST(MovieBoxLocatorTest, LongMovieBoxIsCutToFourMebibytes) {
    Platform::Data d;
    box(d, "ftyp", 16, 8);
    box(d, "moov", 8 + 6 * 1024 * 1024, 6 * 1024 * 1024);
    const auto payload = File(d).locate();
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->size(), maximumPayloadLength);
}

TEST(MovieBoxLocatorTest, ImpossibleAndTruncatedBoxes) {
    // Size 4 is below the header: nothing, and no tail scan finds the movie box after it.
    Platform::Data small;
    box(small, "ftyp", 4, 12);
    box(small, "moov", 20, 12);
    EXPECT_FALSE(File(small).locate());

    // A non-ASCII type.
    Platform::Data binary;
    box(binary, "\xff\xfe\xfd\xfc", 16, 8);
    box(binary, "moov", 20, 12);
    EXPECT_FALSE(File(binary).locate());

    // A 64-bit size whose 16-byte header is cut off by the end of the file.
    Platform::Data cut;
    box(cut, "ftyp", 16, 8);
    put32(cut, 1);
    putText(cut, "moov");
    cut.insert(cut.end(), {0, 0, 0});
    EXPECT_FALSE(File(cut).locate());

    // A movie box that claims more than the file holds gives what is there.
    Platform::Data oversized;
    box(oversized, "ftyp", 16, 8);
    box(oversized, "moov", 0xFFFFFFF0, 30, 0x44);
    EXPECT_EQ(Platform::Data(30, 0x44), *File(oversized).locate(16));

    // A huge 64-bit size on an earlier box ends the walk instead of wrapping around; the tail scan
    // still finds the movie box behind it.
    Platform::Data wraps;
    put32(wraps, 1);
    putText(wraps, "free");
    put64(wraps, ~std::uint64_t(0));
    box(wraps, "moov", 20, 12, 0x45);
    EXPECT_EQ(Platform::Data(12, 0x45), *File(wraps).locate());

    // A header-only movie box at the end has an empty payload.
    Platform::Data empty;
    box(empty, "ftyp", 16, 8);
    box(empty, "moov", 8, 0);
    box(empty, "free", 8, 4);
    const auto payload = File(empty).locate();
    ASSERT_TRUE(payload);
    EXPECT_TRUE(payload->empty());

    EXPECT_FALSE(File(Platform::Data(8, 0)).locate());
    EXPECT_FALSE(File(Platform::Data{}).locate());
}

TEST(MovieBoxLocatorTest, ManySmallBoxesFallBackToTheTailScan) {
    Platform::Data d;
    for (int i = 0; i < 300; ++i)
        box(d, "free", 8, 0);
    box(d, "moov", 28, 20, 0x55);
    EXPECT_EQ(Platform::Data(20, 0x55), *File(d).locate());
}

TEST(MovieBoxLocatorTest, TailScanSkipsMatchesThatDoNotFit) {
    Platform::Data d;
    box(d, "moov", 28, 20, 0x66);
    // "moov" inside later media data, with a size field far larger than the rest of the file.
    d.insert(d.end(), 100, 0x00);
    box(d, "moov", 0x7FFFFFFF, 10);
    File f(d);
    EXPECT_EQ(Platform::Data(20, 0x66), *movieBoxPayloadFromTail(f.stream, d.size()));
    EXPECT_FALSE(movieBoxPayloadFromTail(f.stream, 8));

    Platform::Data none(1000, 0x01);
    File n(none);
    EXPECT_FALSE(movieBoxPayloadFromTail(n.stream, none.size()));
}

TEST(MovieBoxLocatorTest, JumpsOverAHugeMediaBoxInASparseFile) {
    QuilloTest::TempDir dir{"movie-box"};
    const auto path = dir / "huge.mov";
    const std::uint64_t mdatSize = 3ull * 1024 * 1024 * 1024;
    Platform::Data start;
    box(start, "ftyp", 16, 8);
    put32(start, 1);
    putText(start, "mdat");
    put64(start, mdatSize);
    Platform::Data moov;
    // Followed by a large filler so that the tail scan cannot reach it: the walk must find it.
    box(moov, "moov", 16, 8, 0x77);
    box(moov, "free", 8 + 300 * 1024, 300 * 1024, 0);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(start.data()), static_cast<std::streamsize>(start.size()));
        out.seekp(static_cast<std::streamoff>(16 + mdatSize));
        out.write(reinterpret_cast<const char*>(moov.data()), static_cast<std::streamsize>(moov.size()));
    }
    std::ifstream in(path, std::ios::binary);
    const auto payload = movieBoxPayload(in, start, std::filesystem::file_size(path));
    ASSERT_TRUE(payload);
    EXPECT_EQ(Platform::Data(8, 0x77), *payload);
}

TEST(MovieBoxLocatorTest, HEVCSampleEntries) {
    const struct {
        std::string bytes;
        bool hevc;
    } cases[] = {
        {"hvc1", true}, {"xxhev1yy", true}, {"....avc1....hvc1", true}, {"hvc", false}, {"", false}, {"avc1hvC1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(containsHEVCSampleEntry(Platform::dataFromString(c.bytes)), c.hevc) << c.bytes;
}
