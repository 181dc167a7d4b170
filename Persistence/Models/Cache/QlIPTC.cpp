#include "Persistence/Models/Cache/QlIPTC.h"

#include "CorePersistence/Database/Database.h"

namespace Persistence {

std::optional<IptcColumnIndex> iptcColumnIndex(std::int64_t raw) {
    if (raw < 0 || raw > 46)
        return std::nullopt;
    return static_cast<IptcColumnIndex>(raw);
}

std::string Ql_IPTC::databaseSelection() {
    static const std::string selection = [] {
        std::string out;
        for (const auto& c : CorePersistence::columnNames<Ql_IPTC>())
            out += (out.empty() ? "" : ", ") + CorePersistence::quoteIdentifier(c);
        return out;
    }();
    return selection;
}

Ql_IPTC Ql_IPTC::decode(const CorePersistence::Row& row) {
    if (row.count() == 0)
        throw CorePersistence::RowDecodingError("Qo_IPTC row without columns");
    return Ql_IPTC(row.get<std::optional<std::int64_t>>(std::size_t(0)));
}

Ql_IPTC Ql_IPTC::decodeAll(const CorePersistence::Row& row) {
    if (row.count() < 47)
        throw CorePersistence::RowDecodingError("Qo_IPTC row needs 47 columns, it has " +
                                                std::to_string(row.count()));
    Ql_IPTC r;
    CorePersistence::detail::forEachColumn(databaseColumns(),
                                           [&, i = std::size_t(0)](const auto& column) mutable {
                                               using M = std::remove_cvref_t<decltype(r.*(column.member))>;
                                               r.*(column.member) = row.get<M>(i++);
                                           });
    return r;
}

const char* Ql_IPTC::createTableSQL() {
    return "CREATE OR REPLACE TABLE Qo_IPTC (\n"
           "    id BIGINT PRIMARY KEY,\n"
           "    title TEXT,\n"
           "    caption TEXT,\n"
           "    rights TEXT,\n"
           "    creator TEXT,\n"
           "    usageTerms TEXT,\n"
           "    rating BIGINT,\n"
           "    favorite BOOLEAN,\n"
           "    colorTag BIGINT,\n"
           "    flagStatus BIGINT,\n"
           "    fileSize BIGINT,\n"
           "    fileFormat TEXT,\n"
           "    iptc_contact_creator TEXT,\n"
           "    iptc_contact_jobTitle TEXT,\n"
           "    iptc_contact_address TEXT,\n"
           "    iptc_contact_city TEXT,\n"
           "    iptc_contact_stateProvince TEXT,\n"
           "    iptc_contact_postalCode TEXT,\n"
           "    iptc_contact_countryName TEXT,\n"
           "    iptc_contact_phone TEXT,\n"
           "    iptc_contact_email TEXT,\n"
           "    iptc_contact_website TEXT,\n"
           "    iptc_content_category TEXT,\n"
           "    iptc_content_description TEXT,\n"
           "    iptc_content_headline TEXT,\n"
           "    iptc_content_descriptionWriter TEXT,\n"
           "    iptc_content_otherCategories TEXT,\n"
           "    iptc_content_keywords TEXT,\n"
           "    iptc_content_faces TEXT,\n"
           "    iptc_image_dateCreated TIMESTAMP,\n"
           "    iptc_image_intellectualGenre TEXT,\n"
           "    iptc_image_iptcScene TEXT,\n"
           "    iptc_image_locationName TEXT,\n"
           "    iptc_image_city TEXT,\n"
           "    iptc_image_stateProvince TEXT,\n"
           "    iptc_image_countryName TEXT,\n"
           "    iptc_image_countryIsoCode TEXT,\n"
           "    iptc_status_title TEXT,\n"
           "    iptc_status_jobIdentifier TEXT,\n"
           "    iptc_status_instructions TEXT,\n"
           "    iptc_status_creditLine TEXT,\n"
           "    iptc_status_source TEXT,\n"
           "    iptc_copyright_copyright TEXT,\n"
           "    iptc_copyright_usageTerms TEXT,\n"
           "    iptc_copyright_copyrightInfoUrl TEXT,\n"
           "    fileName TEXT,\n"
           "    versionName TEXT\n"
           ")";
}

} // namespace Persistence
