#include "Persistence/Models/Cache/QlAnnotation.h"

#include <chrono>

#include "CorePersistence/Database/Database.h"
#include "Persistence/Models/App/KeyedCoding.h"

namespace Persistence {

std::string Ql_Annotation::databaseSelection() {
    static const std::string selection = [] {
        std::string out;
        for (const auto& c : CorePersistence::columnNames<Ql_Annotation>())
            out += (out.empty() ? "" : ", ") + CorePersistence::quoteIdentifier(c);
        return out;
    }();
    return selection;
}

Ql_Annotation Ql_Annotation::decode(const CorePersistence::Row& row) {
    if (row.count() < 16)
        throw CorePersistence::RowDecodingError("An annotation cache row needs 16 columns, it has " +
                                                std::to_string(row.count()));
    Ql_Annotation a;
    CorePersistence::detail::forEachColumn(databaseColumns(),
                                           [&, i = std::size_t(0)](const auto& column) mutable {
                                               using M = std::remove_cvref_t<decltype(a.*(column.member))>;
                                               a.*(column.member) = row.get<M>(i++);
                                           });
    return a;
}

Ql_Annotation::Ql_Annotation(std::optional<std::int64_t> id, std::string internalUUID,
                             std::optional<std::string> versionName, std::optional<std::string> title,
                             std::optional<std::string> caption, std::optional<std::string> rights,
                             std::optional<std::string> creator, std::optional<std::string> usageTerms,
                             std::optional<std::int64_t> rating, std::optional<bool> favorite,
                             std::optional<std::int64_t> colorTag, std::optional<std::int64_t> flagStatus,
                             std::optional<std::string> cityName, std::optional<std::string> adminName,
                             std::optional<std::string> countryName)
    : id(id), internalUUID(std::move(internalUUID)), timeStamp(Platform::now()),
      versionName(std::move(versionName)), title(std::move(title)), caption(std::move(caption)),
      rights(std::move(rights)), creator(std::move(creator)), usageTerms(std::move(usageTerms)),
      rating(rating), favorite(favorite), colorTag(colorTag), flagStatus(flagStatus),
      cityName(std::move(cityName)), adminName(std::move(adminName)), countryName(std::move(countryName)) {}

Ql_Annotation::Ql_Annotation(const Annotation& a, std::optional<std::int64_t> cacheId)
    : Ql_Annotation(cacheId, a.internalUUID, a.versionName, a.title, a.caption, a.rights, a.creator,
                    a.usageTerms, a.rating, a.favorite, a.colorTag, a.flagStatus, a.cityName, a.adminName,
                    a.countryName) {}

const char* Ql_Annotation::createViewSQL() {
    return "CREATE OR REPLACE VIEW annotation AS\n"
           "SELECT\n"
           "cache.id,\n"
           "cache.internalUUid,\n"
           "userAnnotation.timeStamp,\n"
           "userAnnotation.versionName,\n"
           "userAnnotation.title,\n"
           "userAnnotation.caption,\n"
           "userAnnotation.rights,\n"
           "userAnnotation.creator,\n"
           "userAnnotation.usageTerms,\n"
           "CAST(userAnnotation.rating AS BIGINT) as rating,\n"
           "CAST(userAnnotation.favorite AS BIGINT) as favorite,\n"
           "CAST(userAnnotation.colorTag AS BIGINT) as colorTag,\n"
           "CAST(userAnnotation.flagStatus AS BIGINT) as flagStatus,\n"
           "userAnnotation.cityName,\n"
           "userAnnotation.adminName,\n"
           "userAnnotation.countryName\n"
           "FROM QuilloUserData.annotation userAnnotation\n"
           "INNER JOIN Qo_RepresentationItemCacheWide cache ON userAnnotation.internalUUid = "
           "cache.internalUUid\n"
           ";";
}

void to_json(Platform::JSON& j, const Ql_Annotation& annotation) {
    j = keyedJSON(annotation);
}

void from_json(const Platform::JSON& j, Ql_Annotation& annotation) {
    annotation = fromKeyedJSON<Ql_Annotation>(j);
}

} // namespace Persistence
