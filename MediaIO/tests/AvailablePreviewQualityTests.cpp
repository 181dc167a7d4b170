/*
 * Pins down how the quality record and its enumerations are stored as JSON, how the largest usable
 * dimension is chosen and how the audit text reads. The stored form is checked in both directions,
 * by comparing exact text and by reading back what was written, so a renamed key or case shows up
 * here.
 */
#include <gtest/gtest.h>

#include "MediaIO/HighRes/AvailablePreviewQuality.h"

using namespace MediaIO;
using T = AvailablePreviewType;

TEST(AvailablePreviewQuality, EnumerationsDecodeFromTheirOneCaseKey) {
    EXPECT_EQ(Platform::JSON::parse(R"({"quilloThumbnail":{}})").get<T>(), T::quilloThumbnail);
    // The content of the case's object is ignored, and in the next check an unknown key beside the
    // case does not count towards the one expected.
    EXPECT_EQ(Platform::JSON::parse(R"({"quilloThumbnail":{"extra":1}})").get<T>(), T::quilloThumbnail);
    EXPECT_EQ(Platform::JSON::parse(R"({"fullpreview":{},"other":3})").get<T>(), T::fullpreview);
    EXPECT_EQ(Platform::JSON::parse(R"({"preferEvenSmallerEmbeddedPreview":{}})").get<RawDecodingPolicy>(),
              RawDecodingPolicy::preferEvenSmallerEmbeddedPreview);
    // No case, two known cases and a value that is no object at all must end in the same message.
    for (const char* bad : {R"({})", R"({"fullpreview":{},"pyramidPreview":{}})", R"([])"}) {
        try {
            (void)Platform::JSON::parse(bad).get<T>();
            // Reached only if decoding did not throw.
            ADD_FAILURE() << bad;
        } catch (const Platform::DecodingError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.") << bad;
        }
    }
    // The case key alone is not enough: its value must be an object.
    EXPECT_THROW((void)Platform::JSON::parse(R"({"fullpreview":true})").get<T>(), Platform::DecodingError);
    Platform::JSON j = T::originalMasterNotAjusted;
    EXPECT_EQ(j.dump(), R"({"originalMasterNotAjusted":{}})");
    j = RawDecodingPolicy::maximizeSize;
    EXPECT_EQ(j.dump(), R"({"maximizeSize":{}})");
}

TEST(AvailablePreviewQuality, LargestAvailableLongDimension) {
    struct Case {
        std::vector<T> types;
        std::optional<std::int64_t> master, preview, quillo, expected;
    };
    // The columns are types, master, preview, quillo and expected. The master counts only when the
    // unadjusted master is among the types: row 0 gives 8000, while row 1 has the adjusted one and
    // falls back to 2048.
    const std::vector<Case> cases{
        {{T::fullpreview, T::originalMasterNotAjusted}, 8000, 2048, std::nullopt, 8000},
        {{T::fullpreview, T::originalMasterAdjusted}, 8000, 2048, std::nullopt, 2048},
        {{T::originalMasterNotAjusted}, 0, std::nullopt, 512, 512},
        {{}, std::nullopt, -5, std::nullopt, 0},
        {{}, std::nullopt, 300, 1024, 1024},
        {{}, 9000, std::nullopt, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    // The row index is printed on failure to identify the case.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        AvailablePreviewQuality q;
        q.availableTypes = cases[i].types;
        q.masterDimension = cases[i].master;
        q.previewMaxDimension = cases[i].preview;
        q.quilloPreviewDimension = cases[i].quillo;
        EXPECT_EQ(q.maxAvailableLongDimension(), cases[i].expected) << i;
    }
}

TEST(AvailablePreviewQuality, AuditText) {
    AvailablePreviewQuality q;
    // Unset dimensions print as 0 and an unset path as "-", so the text has the same fields for an
    // empty record.
    EXPECT_EQ(q.description(), "types:[] master:offline preview:offline preview ↔︎:0 master ↔︎:0 quillo ↔︎:0 "
                               "raw policy:maximizeSize previewPath:-");
    q.availableTypes = {T::fullSizedPreview, T::originalMasterNotAjusted};
    q.isMasterOnline = true;
    q.isPreviewOnline = true;
    q.previewMaxDimension = 6000;
    q.masterDimension = 6000;
    q.rawDecodingPolicy = RawDecodingPolicy::cannotDecodeRaw;
    q.previewPath = "/p.jpg";
    EXPECT_EQ(q.description(), "types:[full size preview, unadjusted master] master:online preview:online "
                               "preview ↔︎:6000 master ↔︎:6000 quillo ↔︎:0 raw policy:cannot Decode previewPath:/p.jpg");
}

TEST(AvailablePreviewQuality, JSONRoundTrip) {
    AvailablePreviewQuality q;
    Platform::JSON j = q;
    // Absent optional fields are left out, not written as null; the four keys seen here are the
    // ones required further down.
    EXPECT_EQ(j, Platform::JSON::parse(R"({"availableTypes":[],"isMasterOnline":false,
        "rawDecodingPolicy":{"maximizeSize":{}},"isPreviewOnline":false})"));
    EXPECT_EQ(j.get<AvailablePreviewQuality>(), q);

    q.availableTypes = {T::pyramidPreview, T::quilloThumbnail};
    q.pyramidImage = Platform::Data{0xFF, 0xD8, 0xFF, 0x00, 0xFF, 0xD9};
    q.colorProfile = Core::CoreColorProfile::ProPhoto();
    q.previewMaxDimension = 2048;
    q.quilloPreviewPath = "/t.jpg";
    q.phAssetIdentifier = "X-MV";
    j = q;
    EXPECT_EQ(j["availableTypes"].dump(), R"([{"pyramidPreview":{}},{"quilloThumbnail":{}}])");
    EXPECT_EQ(j.get<AvailablePreviewQuality>(), q);

    // Null must read like a missing key for optional fields, so the result still equals the record
    // that never had these paths.
    auto nulls = j;
    nulls["masterPath"] = nullptr;
    nulls["previewPath"] = nullptr;
    EXPECT_EQ(nulls.get<AvailablePreviewQuality>(), q);
    // Each required key is removed from a fresh copy, so a failure points to that key alone. The
    // kind of exception is left open.
    for (const char* key : {"availableTypes", "isMasterOnline", "rawDecodingPolicy", "isPreviewOnline"}) {
        auto missing = j;
        missing.erase(key);
        EXPECT_ANY_THROW(missing.get<AvailablePreviewQuality>()) << key;
    }
}
