#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/Utils/IPTC.h"

using namespace CatalogKit;
using nlohmann::json;

TEST(IPTCGroups, AnEmptyValueCodesAsSixEmptyGroups) {
    json coded = IPTC();
    EXPECT_EQ(
        coded,
        json::parse(R"({"content":{},"contact":{},"image":{},"status":{},"copyright":{},"extended":{}})"));
    EXPECT_EQ(coded.get<IPTC>(), IPTC());
}

TEST(IPTCGroups, OnlyPresentFieldsAreWritten) {
    IPTC::Contact contact;
    contact.creator = std::vector<std::string>{"Ann", "Bo"};
    EXPECT_EQ(json(contact), json::parse(R"({"creator":["Ann","Bo"]})"));

    IPTC iptc;
    iptc.content.headline = "Head";
    iptc.content.keywords = std::vector<std::string>{"b", "a", "b"};
    iptc.image.countryIsoCode = "NO";
    iptc.status.creditLine = std::vector<std::string>{};
    iptc.copyright.copyrightInfoUrl = "https://example.com/rights";
    iptc.extended.event = "Wedding";
    json coded = iptc;
    EXPECT_EQ(coded["content"], json::parse(R"({"headline":"Head","keywords":["b","a","b"]})"));
    EXPECT_EQ(coded["status"], json::parse(R"({"creditLine":[]})"));
    EXPECT_EQ(coded.get<IPTC>(), iptc);
}

TEST(IPTCGroups, DatesAreSecondsSinceTheReferenceDate) {
    for (double seconds : {10.0, -1.0, 0.25, 7.0e8}) {
        IPTC::Image image;
        image.dateCreated = Platform::dateWithTimeIntervalSinceReferenceDate(seconds);
        json coded = image;
        EXPECT_DOUBLE_EQ(coded["dateCreated"].get<double>(), seconds);
        auto decoded = coded.get<IPTC::Image>();
        ASSERT_TRUE(decoded.dateCreated);
        EXPECT_DOUBLE_EQ(Platform::timeIntervalSinceReferenceDate(*decoded.dateCreated), seconds);
    }
}

TEST(IPTCGroups, DecodingRequiresTheGroupsAndTheFieldTypes) {
    EXPECT_THROW(
        json::parse(R"({"content":{},"contact":{},"image":{},"status":{},"copyright":{}})").get<IPTC>(),
        json::out_of_range);
    struct Case {
        const char* content;
        bool decodes;
    };
    const std::vector<Case> cases{
        {R"({"keywords": null})", true}, {R"({"keywords": ["a"], "unknown": 3})", true},
        {R"({"keywords": "a"})", false}, {R"({"keywords": [1]})", false},
        {R"({"headline": 5})", false},   {R"([])", false},
    };
    for (const auto& c : cases) {
        auto j = json::parse(c.content);
        if (c.decodes) {
            auto content = j.get<IPTC::Content>();
            EXPECT_EQ(content.headline, std::nullopt) << c.content;
        } else {
            EXPECT_THROW(j.get<IPTC::Content>(), json::type_error) << c.content;
        }
    }
    EXPECT_FALSE(json::parse(R"({"keywords": null})").get<IPTC::Content>().keywords);
    EXPECT_THROW(json::parse(R"({"dateCreated": "2020"})").get<IPTC::Image>(), json::type_error);
}

TEST(IPTCGroups, CodingKeysAreTheFieldNames) {
    EXPECT_EQ(IPTC::Copyright::codingKey("copyrightInfoUrl"), IPTC::Copyright::CodingKeys::copyrightInfoUrl);
    EXPECT_EQ(static_cast<int>(*IPTC::Copyright::codingKey("copyrightInfoUrl")), 2);
    EXPECT_FALSE(IPTC::Copyright::codingKey("copyrightInfoURL"));
    EXPECT_EQ(IPTC::Content::text(IPTC::Content::CodingKeys::userfields), "userfields");
    EXPECT_EQ(IPTC::Image::text(IPTC::Image::CodingKeys::countryIsoCode), "countryIsoCode");
    EXPECT_EQ(IPTC::ExtendedIPTC::codingKey("peopleShown"), IPTC::ExtendedIPTC::CodingKeys::peopleShown);
    EXPECT_EQ(IPTC::Status::codingKey("jobIdentifier"), IPTC::Status::CodingKeys::jobIdentifier);
    EXPECT_EQ(IPTC::Contact::text(IPTC::Contact::CodingKeys::website), "website");
}
