#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "CatalogKit/Utils/MXFEssenceProbe.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
using namespace CatalogKit::MXFEssenceProbe;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Bytes kPartitionKey{0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                          0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
const Bytes kDescriptorKey{0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                           0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x51, 0x00};
const Bytes kFillKey{0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02,
                     0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};

void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

void appendBigEndian(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A 4-byte BER length (0x83 and three bytes).
void appendLength(Bytes& out, std::uint64_t length) {
    out.push_back(0x83);
    appendBigEndian(out, length, 3);
}

Bytes klv(const Bytes& key, const Bytes& value) {
    Bytes out = key;
    appendLength(out, value.size());
    append(out, value);
    return out;
}

// A local item: 2-byte tag, 2-byte length, value.
Bytes item(std::uint16_t tag, const Bytes& value) {
    Bytes out;
    appendBigEndian(out, tag, 2);
    appendBigEndian(out, value.size(), 2);
    append(out, value);
    return out;
}

// A header partition pack (88 bytes of value, header byte count given)
// followed by the header metadata.
Bytes mxfFile(const Bytes& headerMetadata, std::uint64_t headerByteCount) {
    Bytes pack(88, 0);
    for (int i = 0; i < 8; ++i)
        pack[32 + i] = static_cast<std::uint8_t>(headerByteCount >> (8 * (7 - i)));
    Bytes out = klv(kPartitionKey, pack);
    append(out, headerMetadata);
    return out;
}

Bytes descriptor(const Bytes& label) {
    Bytes items = item(0x3C0A, Bytes(16, 0xAB));
    append(items, item(0x3201, label));
    return klv(kDescriptorKey, items);
}

const Bytes kCompressed{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D,
                        0x04, 0x01, 0x02, 0x02, 0x71, 0x00, 0x00, 0x00};
const Bytes kPrivate{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D,
                     0x0E, 0x06, 0x04, 0x01, 0x02, 0x04, 0x01, 0x00};
const Bytes kUncompressed{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D,
                          0x04, 0x01, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00};
const Bytes kUnknown{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D,
                     0x04, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00};

std::string write(const QuilloTest::TempDir& dir, const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return dir.file(name);
}

} // namespace

TEST(MXFEssenceProbe, VerdictsOfPictureCodingLabels) {
    QuilloTest::TempDir dir("catalogkit-mxf");
    struct Case {
        const char* name;
        Bytes label;
        Verdict::Kind kind;
    };
    const std::vector<Case> cases{
        {"compressed", kCompressed, Verdict::Kind::supported},
        {"private", kPrivate, Verdict::Kind::unsupportedPrivate},
        {"uncompressed", kUncompressed, Verdict::Kind::unsupportedUncompressed},
        {"unknown", kUnknown, Verdict::Kind::unsupportedUnknownCoding},
    };
    for (const auto& c : cases) {
        Bytes metadata = klv(kFillKey, Bytes(40, 0));
        append(metadata, descriptor(c.label));
        auto path = write(dir, std::string(c.name) + ".mxf", mxfFile(metadata, metadata.size()));
        auto verdict = probe(path);
        EXPECT_EQ(verdict.kind, c.kind) << c.name << ": " << verdict.description();
    }
    Bytes metadata = descriptor(kCompressed);
    auto path = write(dir, "a.mxf", mxfFile(metadata, 0));
    EXPECT_EQ(probe(path), Verdict::supported("060e2b340401010d0401020271000000"));
    EXPECT_EQ(probe(path).description(),
              "supported compressed picture coding 060e2b340401010d0401020271000000");
}

TEST(MXFEssenceProbe, UndeterminedFiles) {
    QuilloTest::TempDir dir("catalogkit-mxf");
    Bytes quickTime{0x00, 0x00, 0x00, 0x14, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes shortPack = kPartitionKey;
    shortPack.resize(20, 0);
    auto lengthByte = [&](std::uint8_t byte) {
        Bytes out = kPartitionKey;
        out.push_back(byte);
        out.resize(64, 0);
        return out;
    };
    Bytes wrongLength = descriptor(kCompressed);
    // Make the coding item's length 15: it is no label.
    Bytes badItems = item(0x3201, Bytes(kCompressed.begin(), kCompressed.end() - 1));
    Bytes badDescriptor = klv(kDescriptorKey, badItems);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"empty.mxf", {}, "file shorter than an MXF key"},
        {"ten.mxf", Bytes(10, 0x06), "file shorter than an MXF key"},
        {"movie.mxf", quickTime, "not an MXF header partition"},
        {"indefinite.mxf", lengthByte(0x80), "unreadable partition length"},
        {"nine.mxf", lengthByte(0x89), "unreadable partition length"},
        {"short.mxf", shortPack, "unreadable partition length"},
        {"badlabel.mxf", mxfFile(badDescriptor, badDescriptor.size()),
         "no picture essence descriptor in the header metadata"},
        {"nothing.mxf", mxfFile(klv(kFillKey, Bytes(100, 0)), 0),
         "no picture essence descriptor in the header metadata"},
    };
    for (const auto& c : cases) {
        auto path = write(dir, c.name, c.bytes);
        EXPECT_EQ(probe(path), Verdict::undetermined(c.reason)) << c.name;
        EXPECT_FALSE(isSupported(path)) << c.name;
    }
    EXPECT_EQ(probe(dir.file("missing.mxf")), Verdict::undetermined("cannot open file"));
    EXPECT_EQ(Verdict::undetermined("x").description(), "codec could not be determined: x");
}

TEST(MXFEssenceProbe, HostileLengthsStopTheScan) {
    QuilloTest::TempDir dir("catalogkit-mxf");
    // A set claiming far more bytes than the file has, then a descriptor.
    Bytes metadata = kDescriptorKey;
    metadata.push_back(0x88);
    appendBigEndian(metadata, 0xFFFFFFFFFFFFFFF0ULL, 8);
    append(metadata, descriptor(kCompressed));
    auto path = write(dir, "huge.mxf", mxfFile(metadata, 0));
    EXPECT_EQ(probe(path), Verdict::undetermined("no picture essence descriptor in the header metadata"));
    // An item inside a set that runs past the set's end.
    Bytes items = item(0x3C0A, Bytes(4, 0));
    items.push_back(0x32);
    items.push_back(0x01);
    items.push_back(0x7F);
    items.push_back(0xFF);
    auto overrun = write(dir, "overrun.mxf", mxfFile(klv(kDescriptorKey, items), 0));
    EXPECT_EQ(probe(overrun), Verdict::undetermined("no picture essence descriptor in the header metadata"));
    // A huge header byte count is capped, and the descriptor still found.
    Bytes fine = descriptor(kPrivate);
    auto capped = write(dir, "capped.mxf", mxfFile(fine, 0xFFFFFFFFFFFFFFFFULL));
    EXPECT_EQ(probe(capped).kind, Verdict::Kind::unsupportedPrivate);
}

TEST(MXFEssenceProbe, ADescriptorBeyondFourMebibytesIsNotFound) {
    QuilloTest::TempDir dir("catalogkit-mxf");
    Bytes metadata = klv(kFillKey, Bytes(4 * 1024 * 1024, 0));
    append(metadata, descriptor(kCompressed));
    auto path = write(dir, "far.mxf", mxfFile(metadata, 0));
    EXPECT_EQ(probe(path), Verdict::undetermined("no picture essence descriptor in the header metadata"));
    // The header byte count ends the scan before a descriptor that follows it.
    Bytes early = klv(kFillKey, Bytes(64, 0));
    const auto headerBytes = early.size();
    append(early, descriptor(kCompressed));
    auto limited = write(dir, "limited.mxf", mxfFile(early, headerBytes));
    EXPECT_EQ(probe(limited), Verdict::undetermined("no picture essence descriptor in the header metadata"));
}

TEST(MXFEssenceProbe, VerdictsAreCachedByFileIdentity) {
    QuilloTest::TempDir dir("catalogkit-mxf");
    clearCache();
    const auto path = write(dir, "cached.mxf", mxfFile(descriptor(kCompressed), 0));
    const auto before = probeCount();
    EXPECT_TRUE(isSupported(path));
    EXPECT_EQ(verdict(path).kind, Verdict::Kind::supported);
    EXPECT_EQ(probeCount(), before + 1);
    // Rewritten with another size: probed again.
    Bytes longer = mxfFile(descriptor(kPrivate), 0);
    longer.resize(longer.size() + 7, 0);
    write(dir, "cached.mxf", longer);
    EXPECT_EQ(verdict(path).kind, Verdict::Kind::unsupportedPrivate);
    EXPECT_EQ(probeCount(), before + 2);
    clearCache();
    EXPECT_EQ(verdict(path).kind, Verdict::Kind::unsupportedPrivate);
    EXPECT_EQ(probeCount(), before + 3);

    const auto key = CacheKey::make(path);
    EXPECT_EQ(key.size, static_cast<std::int64_t>(longer.size()));
    EXPECT_GT(key.modificationDate, 0);
    EXPECT_EQ(CacheKey::make(dir.file("none")).size, 0);
}

TEST(MXFEssenceProbe, ManyThreadsShareTheCache) {
    QuilloTest::TempDir dir("catalogkit-mxf");
    clearCache();
    const auto path = write(dir, "shared.mxf", mxfFile(descriptor(kCompressed), 0));
    std::vector<std::thread> threads;
    std::atomic<int> supported{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 50; ++n)
                supported += isSupported(path) ? 1 : 0;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(supported.load(), 400);
}
