/*
 * Holds the descriptive IPTC values of one version as a plain record, together with the mapping
 * between its members and the columns of its table. databaseColumns joins the names in Columns to
 * pointers to members, so names and types are described in one place. Identity rests on
 * externalId: the constructor fills it and equality compares nothing else. Some places are held as
 * ids of other rows and some as text, so showing a full address takes lookups besides this record.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

// The IPTC values of one version (table "iptc"); contact and shown places
// are references to the city, postal-code, country and location rows.
struct IPTC {
    std::optional<std::int64_t> id;
    // Decides equality, so giving an object a new identifier makes it a different value even if
    // all its other fields stay the same.
    std::string externalId;
    std::optional<std::string> contactCreator;
    std::optional<std::string> contactJobTitle;
    std::optional<std::string> contactAddress;
    // The id of a city row, not a name. An absent id means no city is set.
    std::optional<std::int64_t> contactCityId;
    // Plain text, unlike the city, postal code and country around it, so there is no row to look
    // up.
    std::optional<std::string> contactStateProvince;
    std::optional<std::int64_t> contactPostalCodeId;
    std::optional<std::int64_t> contactCountryId;
    std::optional<std::string> contactPhone;
    std::optional<std::string> contactEmail;
    std::optional<std::string> contactWebsite;
    std::optional<std::string> contentCategory;
    std::optional<std::string> contentDescription;
    std::optional<std::string> contentHeadline;
    std::optional<std::string> contentDescriptionWriter;
    std::optional<std::string> contentOtherCategories;
    // One text, not a list. When several entries are joined with ", " an entry that itself
    // contains a comma can no longer be told from two entries.
    std::optional<std::string> contentKeywords;
    std::optional<std::string> contentFaces;
    std::optional<Platform::Date> imageDateCreated;
    std::optional<std::string> imageIntellectualGenre;
    std::optional<std::string> imageScene;
    // The image has its own place references, separate from the contact ones above. Changing one
    // group leaves the other as it was.
    std::optional<std::int64_t> imageLocationId;
    std::optional<std::int64_t> imageCityId;
    std::optional<std::string> imageStateProvince;
    std::optional<std::int64_t> imageCountryId;
    // Stored as text beside imageCountryId. Nothing in this type ties the two together, so code
    // that changes the country has to update both.
    std::optional<std::string> imageCountryIsoCode;
    std::optional<std::string> statusTitle;
    std::optional<std::string> statusJobIdentifier;
    std::optional<std::string> statusInstructions;
    std::optional<std::string> statusCreditLine;
    std::optional<std::string> statusSource;
    std::optional<std::string> copyright;
    std::optional<std::string> copyrightUsageTerms;
    // An ordinary string with no check of its form, so code that opens or links it must be ready
    // for text that is not a URL.
    std::optional<std::string> copyrightInfoUrl;
    std::optional<std::int64_t> metadataId;

    // A fresh external identifier, every other field absent.
    IPTC();

    static constexpr const char* databaseTableName = "iptc";
    // The names used in the table. They match the member names one for one, but they are part of
    // the stored schema, so a renamed member keeps its old string unless the table is changed with
    // it.
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* externalId = "externalId";
        static constexpr const char* contactCreator = "contactCreator";
        static constexpr const char* contactJobTitle = "contactJobTitle";
        static constexpr const char* contactAddress = "contactAddress";
        static constexpr const char* contactCityId = "contactCityId";
        static constexpr const char* contactStateProvince = "contactStateProvince";
        static constexpr const char* contactPostalCodeId = "contactPostalCodeId";
        static constexpr const char* contactCountryId = "contactCountryId";
        static constexpr const char* contactPhone = "contactPhone";
        static constexpr const char* contactEmail = "contactEmail";
        static constexpr const char* contactWebsite = "contactWebsite";
        static constexpr const char* contentCategory = "contentCategory";
        static constexpr const char* contentDescription = "contentDescription";
        static constexpr const char* contentHeadline = "contentHeadline";
        static constexpr const char* contentDescriptionWriter = "contentDescriptionWriter";
        static constexpr const char* contentOtherCategories = "contentOtherCategories";
        static constexpr const char* contentKeywords = "contentKeywords";
        static constexpr const char* contentFaces = "contentFaces";
        static constexpr const char* imageDateCreated = "imageDateCreated";
        static constexpr const char* imageIntellectualGenre = "imageIntellectualGenre";
        static constexpr const char* imageScene = "imageScene";
        static constexpr const char* imageLocationId = "imageLocationId";
        static constexpr const char* imageCityId = "imageCityId";
        static constexpr const char* imageStateProvince = "imageStateProvince";
        static constexpr const char* imageCountryId = "imageCountryId";
        static constexpr const char* imageCountryIsoCode = "imageCountryIsoCode";
        static constexpr const char* statusTitle = "statusTitle";
        static constexpr const char* statusJobIdentifier = "statusJobIdentifier";
        static constexpr const char* statusInstructions = "statusInstructions";
        static constexpr const char* statusCreditLine = "statusCreditLine";
        static constexpr const char* statusSource = "statusSource";
        static constexpr const char* copyright = "copyright";
        static constexpr const char* copyrightUsageTerms = "copyrightUsageTerms";
        static constexpr const char* copyrightInfoUrl = "copyrightInfoUrl";
        static constexpr const char* metadataId = "metadataId";
    };
    // Needs no object, since it describes the type and not one value. Adding a field means adding
    // the member, its constant in Columns and an entry here. An omitted entry still compiles, and
    // the field would then be absent from the mapping.
    static auto databaseColumns() {
        using CorePersistence::column;
        using I = IPTC;
        // There are 36 entries for 36 members, in declaration order, which makes a gap easy to
        // spot when the lists are compared. Each name must stand with its own member: many members
        // share a type, so the compiler would accept two swapped text fields.
        return std::tuple{column(Columns::id, &I::id),
                          column(Columns::externalId, &I::externalId),
                          column(Columns::contactCreator, &I::contactCreator),
                          column(Columns::contactJobTitle, &I::contactJobTitle),
                          column(Columns::contactAddress, &I::contactAddress),
                          column(Columns::contactCityId, &I::contactCityId),
                          column(Columns::contactStateProvince, &I::contactStateProvince),
                          column(Columns::contactPostalCodeId, &I::contactPostalCodeId),
                          column(Columns::contactCountryId, &I::contactCountryId),
                          column(Columns::contactPhone, &I::contactPhone),
                          column(Columns::contactEmail, &I::contactEmail),
                          column(Columns::contactWebsite, &I::contactWebsite),
                          column(Columns::contentCategory, &I::contentCategory),
                          column(Columns::contentDescription, &I::contentDescription),
                          column(Columns::contentHeadline, &I::contentHeadline),
                          column(Columns::contentDescriptionWriter, &I::contentDescriptionWriter),
                          column(Columns::contentOtherCategories, &I::contentOtherCategories),
                          column(Columns::contentKeywords, &I::contentKeywords),
                          column(Columns::contentFaces, &I::contentFaces),
                          column(Columns::imageDateCreated, &I::imageDateCreated),
                          column(Columns::imageIntellectualGenre, &I::imageIntellectualGenre),
                          column(Columns::imageScene, &I::imageScene),
                          column(Columns::imageLocationId, &I::imageLocationId),
                          column(Columns::imageCityId, &I::imageCityId),
                          column(Columns::imageStateProvince, &I::imageStateProvince),
                          column(Columns::imageCountryId, &I::imageCountryId),
                          column(Columns::imageCountryIsoCode, &I::imageCountryIsoCode),
                          column(Columns::statusTitle, &I::statusTitle),
                          column(Columns::statusJobIdentifier, &I::statusJobIdentifier),
                          column(Columns::statusInstructions, &I::statusInstructions),
                          column(Columns::statusCreditLine, &I::statusCreditLine),
                          column(Columns::statusSource, &I::statusSource),
                          column(Columns::copyright, &I::copyright),
                          column(Columns::copyrightUsageTerms, &I::copyrightUsageTerms),
                          column(Columns::copyrightInfoUrl, &I::copyrightInfoUrl),
                          column(Columns::metadataId, &I::metadataId)};
    }
    // Compares identity, not content. A copy whose headline was edited still equals its source,
    // while two newly constructed values differ because each gets its own identifier. To find out
    // whether something changed, compare the fields themselves.
    friend bool operator==(const IPTC& a, const IPTC& b) { return a.externalId == b.externalId; }

    // A catalog list as one stored text: the items joined by ", "; none for no list.
    static std::optional<std::string> joinedList(const std::optional<std::vector<std::string>>& items);
};

// Declared beside the type, in its namespace, so that argument-dependent lookup finds the pair
// from unqualified calls.
void to_json(Platform::JSON& j, const IPTC& i);
// Replaces the whole target with the decoded value, including externalId, so nothing the object
// held before is merged in.
void from_json(const Platform::JSON& j, IPTC& i);

} // namespace Persistence
