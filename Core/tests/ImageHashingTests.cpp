/*
 * Checks perceptual hashes of pictures and the index that finds pictures with similar hashes. An
 * image is decoded, turned upright and reduced to 64-bit hashes, and their distance is the number
 * of differing bits. The index keeps signatures by key and searches them through a tree that is
 * built on demand and can take single insertions. Some tests pin exact values, while others allow
 * a few bits for rounding or JPEG loss. The pixel limit for analysis is global state, which a
 * guard restores.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "Core/Image/CGImagePixels.h"
#include "Core/ImageHashing/ImageSimilarityHelper.h"
#include "Core/ImageIO/AnalysisDecoding.h"
#include "Core/ImageIO/ImageSource.h"
#include "ImageTestSupport.h"

using namespace Core;

TEST(ImageHashing, QuilloHashesSelectAndDescribe) {
    QuilloHashes h{1, 2, 3};
    // The argument is a mask of kinds: 1 for aHash, 2 for dHash, 4 for pHash. With several bits
    // set the first kind in that order is returned, so 3 gives aHash and 6 gives dHash; 8 matches
    // none.
    EXPECT_EQ(h.hash(3), 1);
    EXPECT_EQ(h.hash(6), 2);
    EXPECT_FALSE(h.hash(8));
    QuilloHashes only{std::nullopt, std::nullopt, 5};
    EXPECT_EQ(only.description(), "aHash=- - dHash=- - pHash=5");
    EXPECT_TRUE(QuilloHashes{}.isEmpty());
}

TEST(ImageHashing, OwnDCTHashKeepsLowRowAndColumnClear) {
    auto image = ImageTest::gradient(64, 48);
    auto hash = ImageHashing::shared().ownDCTHash(*image);
    // -1 signals failure, so it must be ruled out before the bits are examined.
    ASSERT_NE(hash, -1);
    auto bits = static_cast<std::uint64_t>(hash);
    for (int i = 0; i < 64; ++i) {
        // Seen as an 8 x 8 grid, bits 0 to 7 are the first row and the multiples of 8 the first
        // column; both must stay clear.
        if (i <= 8 || i % 8 == 0) {
            EXPECT_FALSE(bits & (1ull << i)) << i;
        }
    }
    EXPECT_NE(bits, 0u);
    // All three DCT methods agree up to rounding on the same values.
    std::vector<double> values(1024);
    for (int i = 0; i < 1024; ++i)
        values[i] = (i % 32) * 7 + (i / 32) * 3 + (i % 5);
    auto a = ImageHashing::dctHashOfLuminance(values, TypeDCT::CBLAST);
    EXPECT_EQ(a, ImageHashing::dctHashOfLuminance(values, TypeDCT::mat_vDST));
    // This method may round differently, and a coefficient close to the threshold can then flip
    // its bit, so two bits are allowed.
    EXPECT_LE(
        ImageHashing::shared().distance(a, ImageHashing::dctHashOfLuminance(values, TypeDCT::trans1D_vDST)),
        2);
    EXPECT_EQ(ImageHashing::dctHashOfLuminance(std::vector<double>(10), TypeDCT::CBLAST), -1);
}

TEST(ImageHashing, ProviderHashesAreStableAndSimilarImagesAreClose) {
    auto image = ImageTest::gradient(64, 64);
    auto brighter = ImageTest::gradient(64, 64); // same picture
    auto h = ImageHashing::shared().hashes(*image, 1 | 2 | 4);
    ASSERT_TRUE(h && h->aHash && h->dHash && h->pHash);
    EXPECT_EQ(*h, *ImageHashing::shared().hashes(*brighter, 7));
    auto onlyD = ImageHashing::shared().hashes(*image, 2);
    EXPECT_TRUE(onlyD->dHash && !onlyD->aHash && !onlyD->pHash);
    // Orientation 2 mirrors the picture, which reverses its horizontal brightness steps and must
    // move the difference hash well away.
    auto flipped = image->byFixingOrientation(2);
    EXPECT_GT(ImageHashing::shared().distance(*h->dHash, *ImageHashing::shared().hashes(*flipped, 2)->dHash),
              8);
    // 0 and -1 differ in all 64 bits, the largest possible distance.
    EXPECT_EQ(ImageHashing::shared().distance(0, -1), 64);
    EXPECT_FALSE(ImageHashing::shared().hash(Platform::Data(10, 1), 1));
    ImageTest::Folder folder;
    EXPECT_FALSE(ImageHashing::shared().averageHash(folder / "none.jpg"));
    auto path = folder / "x.jpg";
    ImageTest::writeJPEG(path, 40, 40);
    EXPECT_TRUE(ImageHashing::shared().dctHash(path));
    EXPECT_TRUE(ImageHashing::shared().ownDCTHashOfImageAtPath(path));
}

TEST(ImageSimilarityIndex, BuildsLazilyCountsInsertionsAndSearches) {
    auto index = ImageSimilarityHelperWithKDTree::makeDCTHashIndex();
    // A search in an empty index gives an empty list; a missing query gives no list at all.
    EXPECT_EQ(index->similar(ImageSignature{0, 0, "q", std::nullopt}, 5, 3)->size(), 0u);
    EXPECT_FALSE(index->similar(std::nullopt, 5, 3));
    // Seen from the query hash 0, a, b, c and d lie 0, 1, 3 and 4 bits away, which the sizes
    // expected below rely on.
    index->add(1, 0b0000, "a", 7);
    index->add(2, 0b0001, "b", 7);
    index->add(3, 0b0111, "c", 8);
    EXPECT_EQ(index->insertionCount(), 3);
    index->rebuild();
    // Rebuilding takes the insertions into the tree and starts their count afresh.
    EXPECT_EQ(index->insertionCount(), 0);
    index->add(4, 0b1111, "d", std::nullopt);
    ImageSignature query{0, 0, "q", std::nullopt};
    auto near = index->similar(query, 10, 2);
    ASSERT_TRUE(near);
    ASSERT_EQ(near->size(), 2u);
    EXPECT_EQ((*near)[0].uuid, "a");
    // b is exactly one bit away and is left out, so the limit of 1.0 is exclusive here.
    EXPECT_EQ(index->nearestK(10, query, 1.0)->size(), 1u);
    EXPECT_EQ(index->allPoints(1.8, query)->size(), 3u); // up to 1.8² ≈ 3 bits apart
    EXPECT_EQ(index->exactMatches(query)->size(), 1u);
    // 7 is the source shared by a and b, so both go and c and d remain.
    EXPECT_EQ(index->remove(7), 2u);
    EXPECT_EQ(index->count(), 2u);
    // Adding under the existing key "c" replaces its signature: hash 7 becomes 0, and the next
    // removal by hash therefore hits it.
    index->add(ImageSignature{9, 0, "c", std::nullopt}, false);
    EXPECT_EQ(index->signature("c")->hash, 0);
    EXPECT_EQ(index->removeAll([](const ImageSignature& s) { return s.hash == 0; }), 1u);
    EXPECT_EQ(index->description(), "Similarity helper for hash: 4\nSignature id:4 hash:15 data:d");
    index->removeAll();
    EXPECT_EQ(index->count(), 0u);
}

TEST(ImageSimilarityIndex, SignaturesFromHashesAndImages) {
    auto index = ImageSimilarityHelperWithKDTree::makeAverageHashIndex();
    QuilloHashes h{11, 22, 33};
    // An average hash index takes 11, the aHash, from the three values. Without an image id, or
    // with a kind that has no hash, there is no signature.
    EXPECT_EQ(index->signature(h, std::optional<std::int64_t>(5), std::nullopt)->hash, 11);
    EXPECT_FALSE(index->signature(h, std::optional<std::int64_t>(), std::nullopt));
    EXPECT_FALSE(
        ImageSimilarityHelperWithKDTree(8).signature(h, std::optional<std::int64_t>(1), std::nullopt));
    index->add(
        std::vector<CGImageRef>{ImageTest::gradient(20, 20), nullptr, ImageTest::solid(20, 20, 9, 9, 9)}, 3);
    // The null image is skipped instead of failing the whole batch.
    EXPECT_EQ(index->count(), 2u);
    ImageSignature a{1, 5, "x", 2}, b{1, 5, "y", 2};
    // Id, hash and source are equal, so the key decides the order.
    EXPECT_TRUE(a < b);
    EXPECT_EQ(a.description(), "Signature id:1 hash:5 data:x source:2");
}

namespace {

// A picture with a bright corner block, so that every turn and mirror of it
// differs from it.
Core::CGImageRef landmark(std::size_t w, std::size_t h) {
    Platform::Data bytes;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            bool block = x < w / 3 && y < h / 3;
            bytes.push_back(block ? 250 : std::uint8_t(x * 255 / w));
            bytes.push_back(block ? 250 : std::uint8_t(y * 255 / h));
            bytes.push_back(std::uint8_t((x + y) % 64));
            bytes.push_back(255);
        }
    return CGImage::make(w, h,
                         {8, static_cast<std::uint32_t>(CGImageAlphaInfo::noneSkipLast),
                          CGColorSpace::named(CGColorSpace::sRGB)},
                         bytes);
}

// Stores `upright` so that a viewer applying `orientation` shows it upright.
void writeTagged(const std::filesystem::path& path, const CGImage& upright, int orientation) {
    // 6 and 8 are opposite quarter turns and undo each other; the remaining orientations undo
    // themselves.
    int inverse = orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
    auto stored = upright.byFixingOrientation(inverse);
    // Drops the fourth, unused band before saving, and copies so that the orientation tag can be
    // set on an image of its own.
    auto pixels = pixelsOf(*stored).extract_band(0, vips::VImage::option()->set("n", 3)).copy();
    pixels.set("orientation", orientation);
    pixels.jpegsave(path.c_str(), vips::VImage::option()->set("Q", 95));
}

// Remembers the global pixel limit and puts it back at the end of the scope, even when a failed
// ASSERT leaves the test early.
struct LimitGuard {
    std::uint64_t saved = AnalysisDecoding::pixelLimit();
    ~LimitGuard() { AnalysisDecoding::setPixelLimit(saved); }
};

} // namespace

TEST(ImageHashing, HashesDescribeTheUprightPicture) {
    ImageTest::Folder folder;
    auto upright = landmark(128, 96);
    auto reference = folder / "o1.jpg";
    writeTagged(reference, *upright, 1);
    auto& hashing = ImageHashing::shared();
    // Each tagged file shows the same upright picture as the reference, though its stored pixels
    // are turned or mirrored. Skipping the orientation step would push the hashes far apart; the
    // two bits allowed cover JPEG loss.
    for (int o = 2; o <= 8; ++o) {
        auto path = folder / ("o" + std::to_string(o) + ".jpg");
        writeTagged(path, *upright, o);
        for (HashKind kind : {HashKinds::averageHash, HashKinds::differenceHash, HashKinds::dctHash}) {
            auto a = hashing.hash(reference, kind), b = hashing.hash(path, kind);
            ASSERT_TRUE(a && b) << o;
            EXPECT_LE(hashing.distance(*a, *b), 2) << "orientation " << o << " kind " << kind;
        }
        auto a = hashing.ownDCTHashOfImageAtPath(reference), b = hashing.ownDCTHashOfImageAtPath(path);
        ASSERT_TRUE(a && b);
        EXPECT_LE(hashing.distance(*a, *b), 2) << "own DCT hash, orientation " << o;
    }
}

TEST(ImageHashing, ReferenceValuesOfDrawnPictures) {
    // Pinned so that a hash that is deterministic but wrong fails.
    struct Case {
        const char* name;
        Core::CGImageRef image;
        // hashes(ofImage:kinds:) with all three kinds
        QuilloHashes expected;
        // the provider's hashes of the image encoded as PNG at its own size
        QuilloHashes ofPNG;
    };
    const Case cases[] = {
        {"gradient 64x48",
         ImageTest::gradient(64, 48),
         {-64948764672, -146369186912796673, -72340172838077440},
         {-65485635584, -144117387099111425, -504991457375862699}},
        {"landmark 128x96",
         landmark(128, 96),
         {-7971459102969, -4295362055, 432398547053612544},
         {-7971459102969, -281474977105415, -8110577825187131769}},
        {"landmark 32x32",
         landmark(32, 32),
         {-7971459102973, -394759, 432398547054136832},
         {-7971459102973, -394759, -8110859300163842417}},
    };
    auto& hashing = ImageHashing::shared();
    for (const auto& c : cases) {
        auto h = hashing.hashes(*c.image, 7);
        ASSERT_TRUE(h) << c.name;
        EXPECT_EQ(*h, c.expected) << c.name << ": " << h->description();
        // The separate DCT hash has to agree with the pHash obtained through hashes().
        EXPECT_EQ(hashing.ownDCTHash(*c.image), *c.expected.pHash) << c.name;
        // Asked for kind by kind, the image takes the PNG route, whose results can differ: the
        // gradient's pHash is -504991457375862699 here and -72340172838077440 above. allHashes
        // follows this route too.
        QuilloHashes ofPNG{hashing.hash(*c.image, 1), hashing.hash(*c.image, 2), hashing.hash(*c.image, 4)};
        EXPECT_EQ(ofPNG, c.ofPNG) << c.name << ": " << ofPNG.description();
        EXPECT_EQ(hashing.allHashes(*c.image), c.ofPNG) << c.name;
    }
}

TEST(ImageHashing, ImagesAboveThePixelLimitAreRefused) {
    ImageTest::Folder folder;
    // A small JPEG whose frame header claims 65500 × 65500 pixels.
    auto path = folder / "claims.jpg";
    ImageTest::writeJPEG(path, 16, 16);
    {
        // The inner scope closes the stream, so the changed bytes are on disk before the file is
        // opened as an image.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        Platform::Data bytes((std::istreambuf_iterator<char>(f)), {});
        // Looks for the baseline frame header FF C0, starting behind the two-byte start marker.
        // Height sits 5 and width 7 bytes after the marker's start, two bytes each with the high
        // byte first: FF DC is 65500. The bound i + 8 keeps the last write inside the buffer.
        for (std::size_t i = 2; i + 8 < bytes.size(); ++i)
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
                for (std::size_t at : {i + 5, i + 7}) {
                    bytes[at] = 0xFF;
                    bytes[at + 1] = 0xDC;
                }
                break;
            }
        // Reading moved the file position to the end; without going back, the write would append a
        // second copy instead of replacing the header.
        f.seekp(0);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    auto source = ImageSource::make(path);
    ASSERT_TRUE(source);
    // The claimed size is accepted at this point. It is the analysis step below that refuses it,
    // as 65500 x 65500 is about 4290 million pixels.
    ASSERT_EQ(source->image(0)->width(), 65500u);
    try {
        AnalysisDecoding::uprightImage(*source, 256);
        FAIL() << "decoded";
    } catch (const AnalysisDecodingError& error) {
        EXPECT_EQ(error.code(), AnalysisDecodingError::Code::tooManyPixels);
        EXPECT_STREQ(error.what(),
                     "The image has 65500 \u00D7 65500 pixels (4290 MP), more than the analysis "
                     "limit of 500 MP");
    }
    EXPECT_FALSE(ImageHashing::shared().dctHash(path));
    EXPECT_FALSE(ImageHashing::shared().ownDCTHashOfImageAtPath(path));

    // The limit is a setting.
    LimitGuard guard;
    auto small = folder / "small.jpg";
    ImageTest::writeJPEG(small, 40, 40);
    // 40 x 40 is 1600 pixels. A picture exactly at the limit passes, and a limit one pixel lower
    // refuses it.
    AnalysisDecoding::setPixelLimit(1600);
    EXPECT_TRUE(ImageHashing::shared().averageHash(small));
    AnalysisDecoding::setPixelLimit(1599);
    EXPECT_FALSE(ImageHashing::shared().averageHash(small));
}

namespace {

// A xorshift generator with a fixed seed, so each run sees the same signatures. The seed must not
// be 0, because shifts and xors would then yield 0 forever.
std::vector<ImageSignature> randomSignatures(std::size_t n, std::uint64_t seed) {
    std::vector<ImageSignature> out;
    std::uint64_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        out.push_back({std::int64_t(i), std::int64_t(x), "s" + std::to_string(i), std::nullopt});
    }
    return out;
}

} // namespace

TEST(ImageSimilarityIndex, TreeSearchesAgreeWithTheirDefinitions) {
    auto points = randomSignatures(3000, 88172645463325252ull);
    // Duplicated hashes under other keys.
    for (int i = 0; i < 5; ++i)
        points.push_back({9000 + i, points[100].hash, "dup" + std::to_string(i), std::nullopt});
    SignatureTree tree(points);
    EXPECT_EQ(tree.count(), points.size());

    // Exact matches: radius 0 is never pruned away.
    auto exact = tree.within(0, points[100]);
    // The original and its five copies: points with equal hashes must all be kept and found,
    // whichever branch they landed in.
    EXPECT_EQ(exact.size(), 6u);
    for (const auto& s : exact)
        EXPECT_EQ(s.hash, points[100].hash);

    // With k at least the number of points nothing is pruned: all of them, nearest first.
    auto query = points[7];
    auto all = tree.nearestK(points.size(), query, nullptr);
    ASSERT_EQ(all.size(), points.size());
    for (std::size_t i = 1; i < all.size(); ++i)
        ASSERT_LE(all[i - 1].distance(query), all[i].distance(query)) << i;

    // The filter decides which points count towards k.
    auto odd = tree.nearestK(10, query, [](const ImageSignature& s) { return s.imageId % 2 == 1; });
    EXPECT_EQ(odd.size(), 10u);
    for (const auto& s : odd)
        EXPECT_EQ(s.imageId % 2, 1);

    // A neighbour next to the query in value and in bits is found among many.
    ImageSignature near{1, query.hash ^ 1, "near", std::nullopt};
    tree.insert(near);
    // The query's own point is in the tree at distance 0 and would take the single place, so the
    // filter leaves it out.
    auto found = tree.nearestK(1, query, [&](const ImageSignature& s) { return s.uuid != query.uuid; });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].uuid, "near");
}

TEST(ImageSimilarityIndex, SingleInsertionsGrowTheTreeWithoutRebuilding) {
    auto index = ImageSimilarityHelperWithKDTree::makeDCTHashIndex();
    auto points = randomSignatures(20000, 2463534242ull);
    index->add(std::vector<ImageSignature>(points.begin(), points.begin() + 1000));
    // The first search builds the tree from the initial 1000 signatures; later additions then go
    // into an existing tree.
    ASSERT_EQ(index->exactMatches(points[0])->size(), 1u); // builds the tree
    for (std::size_t i = 1000; i < points.size(); ++i)
        index->add(points[i], true);
    // 20000 - 1000 additions are all still counted. A rebuild on the way would have reset the
    // number.
    EXPECT_EQ(index->insertionCount(), 19000);
    EXPECT_EQ(index->count(), 20000u);
    auto last = index->exactMatches(points.back());
    ASSERT_EQ(last->size(), 1u);
    EXPECT_EQ((*last)[0].uuid, points.back().uuid);

    // Replacing a key with the tree present: the tree holds both until a reset.
    index->add(ImageSignature{0, 12345, points[5].uuid, std::nullopt}, true);
    // The old hash of the replaced key is still found in the tree, next to the new one.
    EXPECT_EQ(index->exactMatches(points[5])->size(), 1u);
    EXPECT_EQ(index->exactMatches(ImageSignature{0, 12345, "q", std::nullopt})->size(), 1u);
    index->rebuild();
    // The rebuild starts from the current signatures, one per key, so the old hash is gone and the
    // key answers with 12345.
    EXPECT_EQ(index->exactMatches(points[5])->size(), 0u);
    EXPECT_EQ(index->signature(points[5].uuid)->hash, 12345);
}
