#pragma once

// The user's annotation of a representation as search and the grid see it:
// a row of the analytic store's view "annotation", keyed by the cache id.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/UserData/Annotation/Annotation.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

enum class Ql_AnnotationColumnIndex {
    id,
    internalUUID,
    timeStamp,
    versionName,
    title,
    caption,
    rights,
    creator,
    usageTerms,
    rating,
    favorite,
    colorTag,
    flagStatus,
    cityName,
    adminName,
    countryName,
};

struct Ql_Annotation {
    std::optional<std::int64_t> id;
    std::string internalUUID;
    Platform::Date timeStamp{};
    std::optional<std::string> versionName;
    std::optional<std::string> title;
    std::optional<std::string> caption;
    std::optional<std::string> rights;
    std::optional<std::string> creator;
    std::optional<std::string> usageTerms;
    std::optional<std::int64_t> rating;
    std::optional<bool> favorite;
    std::optional<std::int64_t> colorTag;
    std::optional<std::int64_t> flagStatus;
    std::optional<std::string> cityName;
    std::optional<std::string> adminName;
    std::optional<std::string> countryName;

    // The view "annotation" in the store, whose names compare without case.
    static constexpr const char* databaseTableName = "Annotation";
    static auto databaseColumns() {
        using CorePersistence::column;
        using A = Ql_Annotation;
        return std::tuple{column("id", &A::id),
                          column("internalUUID", &A::internalUUID),
                          column("timeStamp", &A::timeStamp),
                          column("versionName", &A::versionName),
                          column("title", &A::title),
                          column("caption", &A::caption),
                          column("rights", &A::rights),
                          column("creator", &A::creator),
                          column("usageTerms", &A::usageTerms),
                          column("rating", &A::rating),
                          column("favorite", &A::favorite),
                          column("colorTag", &A::colorTag),
                          column("flagStatus", &A::flagStatus),
                          column("cityName", &A::cityName),
                          column("adminName", &A::adminName),
                          column("countryName", &A::countryName)};
    }
    static std::string databaseSelection();
    // By position only: the selection order is part of the format.
    static Ql_Annotation decode(const CorePersistence::Row& row);

    Ql_Annotation() = default;
    // Stamped now.
    Ql_Annotation(std::optional<std::int64_t> id, std::string internalUUID,
                  std::optional<std::string> versionName, std::optional<std::string> title,
                  std::optional<std::string> caption, std::optional<std::string> rights,
                  std::optional<std::string> creator, std::optional<std::string> usageTerms,
                  std::optional<std::int64_t> rating, std::optional<bool> favorite,
                  std::optional<std::int64_t> colorTag, std::optional<std::int64_t> flagStatus,
                  std::optional<std::string> cityName, std::optional<std::string> adminName,
                  std::optional<std::string> countryName);
    // The user annotation's values under the cache id, stamped now.
    Ql_Annotation(const Annotation& annotation, std::optional<std::int64_t> cacheId);

    // The view over the attached user-data database "QuilloUserData".
    static const char* createViewSQL();
};

void to_json(Platform::JSON& j, const Ql_Annotation& annotation);
void from_json(const Platform::JSON& j, Ql_Annotation& annotation);

} // namespace Persistence
