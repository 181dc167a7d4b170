#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/Date.h"

namespace TavikXMPKit {
class XMPFile;
}

namespace CatalogKit {

// The descriptive IPTC metadata of one master or version, in six groups.
// Coded with each field under its own name, absent fields left out; dates
// as seconds since 2001-01-01 00:00:00 UTC.
struct IPTC {
    struct Content {
        std::optional<std::string> headline;
        std::optional<std::string> description;
        std::optional<std::vector<std::string>> subjectCode;
        std::optional<std::vector<std::string>> descriptionWriter;
        std::optional<std::string> category;
        std::optional<std::vector<std::string>> otherCategories;
        std::optional<std::vector<std::string>> keywords;
        std::optional<std::vector<std::string>> faces;
        std::optional<std::vector<std::string>> events;
        std::optional<std::vector<std::string>> userfields;

        enum class CodingKeys {
            headline,
            description,
            subjectCode,
            descriptionWriter,
            category,
            otherCategories,
            keywords,
            faces,
            events,
            userfields
        };
        static std::string text(CodingKeys key);
        // Compared exactly; none for any other text.
        static std::optional<CodingKeys> codingKey(const std::string& text);
        friend bool operator==(const Content&, const Content&) = default;
    };
    struct Contact {
        std::optional<std::vector<std::string>> creator;
        std::optional<std::string> jobTitle;
        std::optional<std::string> address;
        std::optional<std::string> city;
        std::optional<std::string> stateProvince;
        std::optional<std::string> postalCode;
        std::optional<std::string> country;
        std::optional<std::string> phone;
        std::optional<std::string> email;
        std::optional<std::string> website;

        enum class CodingKeys {
            creator,
            jobTitle,
            address,
            city,
            stateProvince,
            postalCode,
            country,
            phone,
            email,
            website
        };
        static std::string text(CodingKeys key);
        // Compared exactly; none for any other text.
        static std::optional<CodingKeys> codingKey(const std::string& text);
        friend bool operator==(const Contact&, const Contact&) = default;
    };
    struct Image {
        std::optional<Platform::Date> dateCreated;
        std::optional<std::string> application;
        std::optional<std::vector<std::string>> intellectualGenre;
        std::optional<std::vector<std::string>> iptcScene;
        std::optional<std::string> location;
        std::optional<std::string> city;
        std::optional<std::string> stateProvince;
        std::optional<std::string> country;
        std::optional<std::string> countryIsoCode;

        enum class CodingKeys {
            dateCreated,
            application,
            intellectualGenre,
            iptcScene,
            location,
            city,
            stateProvince,
            country,
            countryIsoCode
        };
        static std::string text(CodingKeys key);
        // Compared exactly; none for any other text.
        static std::optional<CodingKeys> codingKey(const std::string& text);
        friend bool operator==(const Image&, const Image&) = default;
    };
    struct Status {
        std::optional<std::string> title;
        std::optional<std::string> jobIdentifier;
        std::optional<std::string> instructions;
        std::optional<std::vector<std::string>> creditLine;
        std::optional<std::string> source;

        enum class CodingKeys { title, jobIdentifier, instructions, creditLine, source };
        static std::string text(CodingKeys key);
        // Compared exactly; none for any other text.
        static std::optional<CodingKeys> codingKey(const std::string& text);
        friend bool operator==(const Status&, const Status&) = default;
    };
    struct Copyright {
        std::optional<std::string> copyright;
        std::optional<std::string> usageTerms;
        std::optional<std::string> copyrightInfoUrl;

        enum class CodingKeys { copyright, usageTerms, copyrightInfoUrl };
        static std::string text(CodingKeys key);
        // Compared exactly; none for any other text.
        static std::optional<CodingKeys> codingKey(const std::string& text);
        friend bool operator==(const Copyright&, const Copyright&) = default;
    };
    struct ExtendedIPTC {
        std::optional<std::vector<std::string>> peopleShown;
        std::optional<std::string> event;

        enum class CodingKeys { peopleShown, event };
        static std::string text(CodingKeys key);
        // Compared exactly; none for any other text.
        static std::optional<CodingKeys> codingKey(const std::string& text);
        friend bool operator==(const ExtendedIPTC&, const ExtendedIPTC&) = default;
    };

    Content content;
    Contact contact;
    Image image;
    Status status;
    Copyright copyright;
    ExtendedIPTC extended;

    // Every field of every group absent.
    IPTC() = default;
    // The group an XMP packet gives on its own.
    explicit IPTC(const TavikXMPKit::XMPFile& xmp);
    // The group of the platform's IPTC and TIFF dictionaries (null for an absent one).
    IPTC(const nlohmann::json& iptcProperties, const nlohmann::json& tiffProperties);
    friend bool operator==(const IPTC&, const IPTC&) = default;
};

void to_json(nlohmann::json& j, const IPTC::Content& group);
void from_json(const nlohmann::json& j, IPTC::Content& group);
void to_json(nlohmann::json& j, const IPTC::Contact& group);
void from_json(const nlohmann::json& j, IPTC::Contact& group);
void to_json(nlohmann::json& j, const IPTC::Image& group);
void from_json(const nlohmann::json& j, IPTC::Image& group);
void to_json(nlohmann::json& j, const IPTC::Status& group);
void from_json(const nlohmann::json& j, IPTC::Status& group);
void to_json(nlohmann::json& j, const IPTC::Copyright& group);
void from_json(const nlohmann::json& j, IPTC::Copyright& group);
void to_json(nlohmann::json& j, const IPTC::ExtendedIPTC& group);
void from_json(const nlohmann::json& j, IPTC::ExtendedIPTC& group);
// The six groups are always written and all required when reading.
void to_json(nlohmann::json& j, const IPTC& iptc);
void from_json(const nlohmann::json& j, IPTC& iptc);

} // namespace CatalogKit
