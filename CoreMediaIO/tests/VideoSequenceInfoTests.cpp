#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "CoreMediaIO/Video/VideoSequenceInfo.h"

using namespace CoreMediaIO;
using nlohmann::json;

TEST(VideoSequenceInfoTest, Validity) {
    const struct {
        std::int64_t start, duration;
        std::int32_t timescale;
        bool valid;
    } cases[] = {{0, 600, 600, true}, {0, 0, 600, false}, {10, 600, 0, false}, {-1, 600, 600, false},
                 {5, 1, 1, true},     {0, -5, 600, false}};
    for (const auto& c : cases) {
        const VideoSequenceInfo info{c.start, c.duration, c.timescale, SequenceTypeInfo::SubClip, {}, {}};
        EXPECT_EQ(info.isValid(), c.valid) << c.start << " " << c.duration << " " << c.timescale;
    }
}

TEST(VideoSequenceInfoTest, KindsByRawValue) {
    EXPECT_EQ(sequenceTypeInfoFromRawValue(0), SequenceTypeInfo::SubClip);
    EXPECT_EQ(sequenceTypeInfoFromRawValue(1), SequenceTypeInfo::Video);
    EXPECT_EQ(sequenceTypeInfoFromRawValue(2), SequenceTypeInfo::Image);
    EXPECT_EQ(sequenceTypeInfoFromRawValue(3), SequenceTypeInfo::Marker);
    EXPECT_EQ(sequenceTypeInfoFromRawValue(4), std::nullopt);
    EXPECT_EQ(sequenceTypeInfoFromRawValue(-1), std::nullopt);
}

TEST(VideoSequenceInfoTest, EncodesOnlyPresentTexts) {
    const VideoSequenceInfo bare{12, 600, 600, SequenceTypeInfo::Image, {}, {}};
    EXPECT_EQ(json(bare), json::parse(R"({"startValue":12,"durationValue":600,"timescale":600,"sequenceType":2})"));
    const VideoSequenceInfo full{0, 1, 25, SequenceTypeInfo::Marker, std::string("Goal"), std::string("late")};
    const json j = full;
    EXPECT_EQ(j["title"], "Goal");
    EXPECT_EQ(j["description"], "late");
    EXPECT_EQ(j.get<VideoSequenceInfo>(), full);
}

TEST(VideoSequenceInfoTest, Decoding) {
    const auto base = json::parse(R"({"startValue":0,"durationValue":600,"timescale":600,"sequenceType":3,
                                      "title":null,"extra":true})");
    const auto decoded = base.get<VideoSequenceInfo>();
    EXPECT_EQ(decoded.sequenceType, SequenceTypeInfo::Marker);
    EXPECT_EQ(decoded.title, std::nullopt);
    EXPECT_EQ(decoded.description, std::nullopt);

    const std::vector<std::pair<std::string, json>> broken{
        {"sequenceType", 4},          {"sequenceType", -1},       {"sequenceType", "3"},
        {"timescale", 2147483648LL},  {"timescale", -2147483649LL}, {"timescale", 1.5},
        {"startValue", "0"},          {"durationValue", nullptr},
    };
    for (const auto& [key, value] : broken) {
        auto j = base;
        j[key] = value;
        EXPECT_THROW(j.get<VideoSequenceInfo>(), json::exception) << key << " " << value.dump();
    }
    for (const char* key : {"startValue", "durationValue", "timescale", "sequenceType"}) {
        auto j = base;
        j.erase(key);
        EXPECT_THROW(j.get<VideoSequenceInfo>(), json::exception) << key;
    }
    auto badTitle = base;
    badTitle["title"] = 5;
    EXPECT_THROW(badTitle.get<VideoSequenceInfo>(), json::exception);
}

TEST(VideoSequenceInfoTest, EqualityAndHashing) {
    const VideoSequenceInfo a{0, 600, 600, SequenceTypeInfo::Video, std::string("t"), std::string("")};
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.description.reset();
    EXPECT_NE(a, b);
    auto c = a;
    c.sequenceType = SequenceTypeInfo::Image;
    EXPECT_NE(a, c);
    const std::unordered_set<VideoSequenceInfo> set{a, b, c, a};
    EXPECT_EQ(set.size(), 3u);
}
