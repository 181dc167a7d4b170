#pragma once

// The search cache's IPTC row of one representation (analytic-store table
// "Qo_IPTC", alias QoIPTC): the version's annotation values, file values,
// IPTC fields with their place names, file and version names.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {
// Positions of the record's selection.
enum class IptcColumnIndex {
    id,
    title,
    caption,
    rights,
    creator,
    usageTerms,
    rating,
    favorite,
    colorTag,
    flagStatus,
    fileSize,
    fileFormat,
    iptc_contact_creator,
    iptc_contact_jobTitle,
    iptc_contact_address,
    iptc_contact_city,
    iptc_contact_stateProvince,
    iptc_contact_postalCode,
    iptc_contact_countryName,
    iptc_contact_phone,
    iptc_contact_email,
    iptc_contact_website,
    iptc_content_category,
    iptc_content_description,
    iptc_content_headline,
    iptc_content_descriptionWriter,
    iptc_content_otherCategories,
    iptc_content_keywords,
    iptc_content_faces,
    iptc_image_dateCreated,
    iptc_image_intellectualGenre,
    iptc_image_iptcScene,
    iptc_image_locationName,
    iptc_image_city,
    iptc_image_stateProvince,
    iptc_image_countryName,
    iptc_image_countryIsoCode,
    iptc_status_title,
    iptc_status_jobIdentifier,
    iptc_status_instructions,
    iptc_status_creditLine,
    iptc_status_source,
    iptc_copyright_copyright,
    iptc_copyright_usageTerms,
    iptc_copyright_copyrightInfoUrl,
    fileName,
    versionName,
};
std::optional<IptcColumnIndex> iptcColumnIndex(std::int64_t raw);

struct Ql_IPTC {
    std::optional<std::int64_t> id;
    std::optional<std::string> title;
    std::optional<std::string> caption;
    std::optional<std::string> rights;
    std::optional<std::string> creator;
    std::optional<std::string> usageTerms;
    std::optional<std::int64_t> rating;
    std::optional<bool> favorite;
    std::optional<std::int64_t> colorTag;
    std::optional<std::int64_t> flagStatus;
    std::optional<std::int64_t> fileSize;
    std::optional<std::string> fileFormat;
    std::optional<std::string> iptc_contact_creator;
    std::optional<std::string> iptc_contact_jobTitle;
    std::optional<std::string> iptc_contact_address;
    std::optional<std::string> iptc_contact_city;
    std::optional<std::string> iptc_contact_stateProvince;
    std::optional<std::string> iptc_contact_postalCode;
    std::optional<std::string> iptc_contact_countryName;
    std::optional<std::string> iptc_contact_phone;
    std::optional<std::string> iptc_contact_email;
    std::optional<std::string> iptc_contact_website;
    std::optional<std::string> iptc_content_category;
    std::optional<std::string> iptc_content_description;
    std::optional<std::string> iptc_content_headline;
    std::optional<std::string> iptc_content_descriptionWriter;
    std::optional<std::string> iptc_content_otherCategories;
    std::optional<std::string> iptc_content_keywords;
    std::optional<std::string> iptc_content_faces;
    std::optional<Platform::Date> iptc_image_dateCreated;
    std::optional<std::string> iptc_image_intellectualGenre;
    std::optional<std::string> iptc_image_iptcScene;
    std::optional<std::string> iptc_image_locationName;
    std::optional<std::string> iptc_image_city;
    std::optional<std::string> iptc_image_stateProvince;
    std::optional<std::string> iptc_image_countryName;
    std::optional<std::string> iptc_image_countryIsoCode;
    std::optional<std::string> iptc_status_title;
    std::optional<std::string> iptc_status_jobIdentifier;
    std::optional<std::string> iptc_status_instructions;
    std::optional<std::string> iptc_status_creditLine;
    std::optional<std::string> iptc_status_source;
    std::optional<std::string> iptc_copyright_copyright;
    std::optional<std::string> iptc_copyright_usageTerms;
    std::optional<std::string> iptc_copyright_copyrightInfoUrl;
    std::optional<std::string> fileName;
    std::optional<std::string> versionName;

    static constexpr const char* databaseTableName = "Qo_IPTC";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* title = "title";
        static constexpr const char* caption = "caption";
        static constexpr const char* rights = "rights";
        static constexpr const char* creator = "creator";
        static constexpr const char* usageTerms = "usageTerms";
        static constexpr const char* rating = "rating";
        static constexpr const char* favorite = "favorite";
        static constexpr const char* colorTag = "colorTag";
        static constexpr const char* flagStatus = "flagStatus";
        static constexpr const char* fileSize = "fileSize";
        static constexpr const char* fileFormat = "fileFormat";
        static constexpr const char* iptc_contact_creator = "iptc_contact_creator";
        static constexpr const char* iptc_contact_jobTitle = "iptc_contact_jobTitle";
        static constexpr const char* iptc_contact_address = "iptc_contact_address";
        static constexpr const char* iptc_contact_city = "iptc_contact_city";
        static constexpr const char* iptc_contact_stateProvince = "iptc_contact_stateProvince";
        static constexpr const char* iptc_contact_postalCode = "iptc_contact_postalCode";
        static constexpr const char* iptc_contact_countryName = "iptc_contact_countryName";
        static constexpr const char* iptc_contact_phone = "iptc_contact_phone";
        static constexpr const char* iptc_contact_email = "iptc_contact_email";
        static constexpr const char* iptc_contact_website = "iptc_contact_website";
        static constexpr const char* iptc_content_category = "iptc_content_category";
        static constexpr const char* iptc_content_description = "iptc_content_description";
        static constexpr const char* iptc_content_headline = "iptc_content_headline";
        static constexpr const char* iptc_content_descriptionWriter = "iptc_content_descriptionWriter";
        static constexpr const char* iptc_content_otherCategories = "iptc_content_otherCategories";
        static constexpr const char* iptc_content_keywords = "iptc_content_keywords";
        static constexpr const char* iptc_content_faces = "iptc_content_faces";
        static constexpr const char* iptc_image_dateCreated = "iptc_image_dateCreated";
        static constexpr const char* iptc_image_intellectualGenre = "iptc_image_intellectualGenre";
        static constexpr const char* iptc_image_iptcScene = "iptc_image_iptcScene";
        static constexpr const char* iptc_image_locationName = "iptc_image_locationName";
        static constexpr const char* iptc_image_city = "iptc_image_city";
        static constexpr const char* iptc_image_stateProvince = "iptc_image_stateProvince";
        static constexpr const char* iptc_image_countryName = "iptc_image_countryName";
        static constexpr const char* iptc_image_countryIsoCode = "iptc_image_countryIsoCode";
        static constexpr const char* iptc_status_title = "iptc_status_title";
        static constexpr const char* iptc_status_jobIdentifier = "iptc_status_jobIdentifier";
        static constexpr const char* iptc_status_instructions = "iptc_status_instructions";
        static constexpr const char* iptc_status_creditLine = "iptc_status_creditLine";
        static constexpr const char* iptc_status_source = "iptc_status_source";
        static constexpr const char* iptc_copyright_copyright = "iptc_copyright_copyright";
        static constexpr const char* iptc_copyright_usageTerms = "iptc_copyright_usageTerms";
        static constexpr const char* iptc_copyright_copyrightInfoUrl = "iptc_copyright_copyrightInfoUrl";
        static constexpr const char* fileName = "fileName";
        static constexpr const char* versionName = "versionName";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using R = Ql_IPTC;
        return std::tuple{
            column(Columns::id, &R::id),
            column(Columns::title, &R::title),
            column(Columns::caption, &R::caption),
            column(Columns::rights, &R::rights),
            column(Columns::creator, &R::creator),
            column(Columns::usageTerms, &R::usageTerms),
            column(Columns::rating, &R::rating),
            column(Columns::favorite, &R::favorite),
            column(Columns::colorTag, &R::colorTag),
            column(Columns::flagStatus, &R::flagStatus),
            column(Columns::fileSize, &R::fileSize),
            column(Columns::fileFormat, &R::fileFormat),
            column(Columns::iptc_contact_creator, &R::iptc_contact_creator),
            column(Columns::iptc_contact_jobTitle, &R::iptc_contact_jobTitle),
            column(Columns::iptc_contact_address, &R::iptc_contact_address),
            column(Columns::iptc_contact_city, &R::iptc_contact_city),
            column(Columns::iptc_contact_stateProvince, &R::iptc_contact_stateProvince),
            column(Columns::iptc_contact_postalCode, &R::iptc_contact_postalCode),
            column(Columns::iptc_contact_countryName, &R::iptc_contact_countryName),
            column(Columns::iptc_contact_phone, &R::iptc_contact_phone),
            column(Columns::iptc_contact_email, &R::iptc_contact_email),
            column(Columns::iptc_contact_website, &R::iptc_contact_website),
            column(Columns::iptc_content_category, &R::iptc_content_category),
            column(Columns::iptc_content_description, &R::iptc_content_description),
            column(Columns::iptc_content_headline, &R::iptc_content_headline),
            column(Columns::iptc_content_descriptionWriter, &R::iptc_content_descriptionWriter),
            column(Columns::iptc_content_otherCategories, &R::iptc_content_otherCategories),
            column(Columns::iptc_content_keywords, &R::iptc_content_keywords),
            column(Columns::iptc_content_faces, &R::iptc_content_faces),
            column(Columns::iptc_image_dateCreated, &R::iptc_image_dateCreated),
            column(Columns::iptc_image_intellectualGenre, &R::iptc_image_intellectualGenre),
            column(Columns::iptc_image_iptcScene, &R::iptc_image_iptcScene),
            column(Columns::iptc_image_locationName, &R::iptc_image_locationName),
            column(Columns::iptc_image_city, &R::iptc_image_city),
            column(Columns::iptc_image_stateProvince, &R::iptc_image_stateProvince),
            column(Columns::iptc_image_countryName, &R::iptc_image_countryName),
            column(Columns::iptc_image_countryIsoCode, &R::iptc_image_countryIsoCode),
            column(Columns::iptc_status_title, &R::iptc_status_title),
            column(Columns::iptc_status_jobIdentifier, &R::iptc_status_jobIdentifier),
            column(Columns::iptc_status_instructions, &R::iptc_status_instructions),
            column(Columns::iptc_status_creditLine, &R::iptc_status_creditLine),
            column(Columns::iptc_status_source, &R::iptc_status_source),
            column(Columns::iptc_copyright_copyright, &R::iptc_copyright_copyright),
            column(Columns::iptc_copyright_usageTerms, &R::iptc_copyright_usageTerms),
            column(Columns::iptc_copyright_copyrightInfoUrl, &R::iptc_copyright_copyrightInfoUrl),
            column(Columns::fileName, &R::fileName),
            column(Columns::versionName, &R::versionName)};
    }
    static std::string databaseSelection();
    // Only the id is read from a row; throws CorePersistence::RowDecodingError
    // for a row without columns or whose first one is no integer.
    static Ql_IPTC decode(const CorePersistence::Row& row);
    // Every position of the selection, for readers that need the values.
    static Ql_IPTC decodeAll(const CorePersistence::Row& row);

    Ql_IPTC() = default;
    explicit Ql_IPTC(std::optional<std::int64_t> id) : id(id) {}
    void didInsert(std::int64_t rowID) { id = rowID; }

    // The analytic store's table.
    static const char* createTableSQL();
};

} // namespace Persistence
