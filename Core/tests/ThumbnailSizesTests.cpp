/*
 * Pins down the thumbnail and preview sizes and the image formats: conversion from and to pixel
 * counts, the choice of a size for given dimensions, the order of the cases, and the JSON form. In
 * JSON a case is an object whose single known key is the case name, with an empty object as its
 * value. Reading is looser than writing about extra content, but strict about the number of known
 * keys.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Core/ThumbnailSizes/ThumbnailSizes.h"

using namespace Core;
using nlohmann::json;

TEST(ThumbnailSizes, RawValueConversion) {
    EXPECT_EQ(ThumbnailsSizes::fromRawValue(256.0), ThumbnailsSize::medium);
    // Only exact values convert: 256.5 is not rounded to 256.
    EXPECT_EQ(ThumbnailsSizes::fromRawValue(256.5), std::nullopt);
    EXPECT_EQ(ThumbnailsSizes::fromRawValue(100), std::nullopt);
    // The two size families have separate values, so 640 is a preview size but not a thumbnail
    // size.
    EXPECT_EQ(ThumbnailsSizes::fromRawValue(640), std::nullopt);
    EXPECT_EQ(PreviewsSizes::fromRawValue(640), PreviewsSize::small);
    EXPECT_EQ(PreviewsSizes::rawValue(PreviewsSize::large), 1280);
    EXPECT_EQ(ThumbnailsSizes::rawValue(ThumbnailsSize::huge), 2048);
}

TEST(ThumbnailSizes, LargestNotExceeding) {
    // The longer side decides: 4000x10 gives huge although one side is only 10. A size equal to
    // that side still fits, as 2048x0 gives huge (2048). Tiny is the floor, so 0x0 gets a size
    // too, not an empty result.
    struct Case {
        double w, h;
        ThumbnailsSize expected;
    };
    for (auto c : {Case{300, 1100, ThumbnailsSize::large}, Case{0, 0, ThumbnailsSize::tiny},
                   Case{4000, 10, ThumbnailsSize::huge}, Case{1000, 1, ThumbnailsSize::mediumLarge},
                   Case{64, 2, ThumbnailsSize::mini}, Case{10, 10, ThumbnailsSize::tiny},
                   Case{2048, 0, ThumbnailsSize::huge}})
        EXPECT_EQ(ThumbnailsSizes::largestNotExceeding(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(ThumbnailSizes, OrderingAndLists) {
    EXPECT_TRUE(ThumbnailsSize::mini < ThumbnailsSize::small);
    // Sorting the descending list with the enum's own less-than must give allCases. That shows
    // both lists hold the same cases and that allCases is ascending.
    auto all = ThumbnailsSizes::allCasesDescending();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, ThumbnailsSizes::allCases());
    EXPECT_EQ(ThumbnailsSizes::allCasesDescending().front(), ThumbnailsSize::huge);
    EXPECT_EQ(ThumbnailFormats::fileExtension(ThumbnailFormat::HEIC), std::string("heic"));
    EXPECT_EQ(ThumbnailFormats::fileExtension(ThumbnailFormat::JPEG), std::string("jpg"));
}

TEST(ThumbnailSizes, JSONForm) {
    EXPECT_EQ(json(ThumbnailsSize::mediumLarge).dump(), R"({"mediumLarge":{}})");
    EXPECT_EQ(json(ThumbnailFormat::HEIC).dump(), R"({"HEIC":{}})");
    EXPECT_EQ(json::parse(R"({"tiny":{}})").get<ThumbnailsSize>(), ThumbnailsSize::tiny);
    // Unknown keys are ignored, and so is whatever the inner object contains.
    EXPECT_EQ(json::parse(R"({"tiny":{"x":1},"other":3})").get<ThumbnailsSize>(), ThumbnailsSize::tiny);
    EXPECT_EQ(json::parse(R"({"PNG":{}})").get<ThumbnailFormat>(), ThumbnailFormat::PNG);
    // Two known keys, no key, an unknown key and a value that isn't an object all end in the same
    // message.
    for (const char* bad : {R"({"tiny":{},"huge":{}})", R"({})", R"({"enormous":{}})", R"([1])"}) {
        try {
            (void)json::parse(bad).get<ThumbnailsSize>();
            // Records the failure and goes on to the next input, where FAIL would leave the test.
            ADD_FAILURE() << bad;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.") << bad;
        }
    }
    // The value under a known key must be an object. Only the throw is checked here, not its text.
    EXPECT_ANY_THROW((void)json::parse(R"({"tiny":3})").get<ThumbnailsSize>());
    // Key names are case-sensitive, so "png" counts as no known key at all.
    try {
        (void)json::parse(R"({"png":{}})").get<ThumbnailFormat>();
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
}
