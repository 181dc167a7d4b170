#include <gtest/gtest.h>

#include "Core/ImageHashing/ImageSimilarityHelper.h"
#include "ImageTestSupport.h"

using namespace Core;

TEST(ImageHashing, QuilloHashesSelectAndDescribe) {
    QuilloHashes h{1, 2, 3};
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
    ASSERT_NE(hash, -1);
    auto bits = static_cast<std::uint64_t>(hash);
    for (int i = 0; i < 64; ++i) {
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
    auto flipped = image->byFixingOrientation(2);
    EXPECT_GT(ImageHashing::shared().distance(*h->dHash, *ImageHashing::shared().hashes(*flipped, 2)->dHash),
              8);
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
    EXPECT_EQ(index->similar(ImageSignature{0, 0, "q", std::nullopt}, 5, 3)->size(), 0u);
    EXPECT_FALSE(index->similar(std::nullopt, 5, 3));
    index->add(1, 0b0000, "a", 7);
    index->add(2, 0b0001, "b", 7);
    index->add(3, 0b0111, "c", 8);
    EXPECT_EQ(index->insertionCount(), 3);
    index->rebuild();
    EXPECT_EQ(index->insertionCount(), 0);
    index->add(4, 0b1111, "d", std::nullopt);
    ImageSignature query{0, 0, "q", std::nullopt};
    auto near = index->similar(query, 10, 2);
    ASSERT_TRUE(near);
    ASSERT_EQ(near->size(), 2u);
    EXPECT_EQ((*near)[0].uuid, "a");
    EXPECT_EQ(index->nearestK(10, query, 1.0)->size(), 1u);
    EXPECT_EQ(index->allPoints(1.8, query)->size(), 3u); // up to 1.8² ≈ 3 bits apart
    EXPECT_EQ(index->exactMatches(query)->size(), 1u);
    EXPECT_EQ(index->remove(7), 2u);
    EXPECT_EQ(index->count(), 2u);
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
    EXPECT_EQ(index->signature(h, std::optional<std::int64_t>(5), std::nullopt)->hash, 11);
    EXPECT_FALSE(index->signature(h, std::optional<std::int64_t>(), std::nullopt));
    EXPECT_FALSE(
        ImageSimilarityHelperWithKDTree(8).signature(h, std::optional<std::int64_t>(1), std::nullopt));
    index->add(
        std::vector<CGImageRef>{ImageTest::gradient(20, 20), nullptr, ImageTest::solid(20, 20, 9, 9, 9)}, 3);
    EXPECT_EQ(index->count(), 2u);
    ImageSignature a{1, 5, "x", 2}, b{1, 5, "y", 2};
    EXPECT_TRUE(a < b);
    EXPECT_EQ(a.description(), "Signature id:1 hash:5 data:x source:2");
}
