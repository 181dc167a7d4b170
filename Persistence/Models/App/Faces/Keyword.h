#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json_fwd.hpp>

#include "Persistence/Models/App/Metadata/CatalogEnums.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"

namespace Persistence {

class Source;

// The kind of a catalog keyword, stored as its raw value (the catalog
// model's kinds, with the same raw values).
enum class CatalogKeywordType : std::int64_t { none = 0, person = 1, place = 2, event = 3, folder = 4 };
std::optional<CatalogKeywordType> catalogKeywordTypeFromRaw(std::int64_t raw);

struct Keyword {
    std::optional<std::int64_t> id;
    std::string externalId;
    std::optional<std::string> parentExternalId;
    std::string name;
    std::optional<std::int64_t> orderNumber;
    bool isReferenced = false;
    CatalogKeywordType type = CatalogKeywordType::none;
    std::optional<std::int64_t> sourceId;
    std::optional<std::int64_t> parentId;

    Keyword() = default;
    // Every field but parentId, which starts absent.
    Keyword(std::optional<std::int64_t> id, std::string externalId, std::optional<std::string> parentExternalId,
            std::string name, std::optional<std::int64_t> orderNumber, bool isReferenced, CatalogKeywordType type,
            std::optional<std::int64_t> sourceId);
    // A catalog's keyword (its uuid, optional name, referenced flag and
    // optional kind): the name's lines joined with ", ", no order number.
    static Keyword fromCatalogKeyword(std::string uuid, const std::optional<std::string>& name, bool isReferenced,
                                      std::optional<CatalogKeywordType> type,
                                      std::optional<std::string> parentExternalId,
                                      std::optional<std::int64_t> parentId, const Source* source);

    static constexpr const char* databaseTableName = "keyword";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* externalId = "externalId";
        static constexpr const char* parentExternalId = "parentExternalId";
        static constexpr const char* name = "name";
        static constexpr const char* orderNumber = "orderNumber";
        static constexpr const char* isReferenced = "isReferenced";
        static constexpr const char* type = "type";
        static constexpr const char* sourceId = "sourceId";
        static constexpr const char* parentId = "parentId";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using K = Keyword;
        return std::tuple{column(Columns::id, &K::id),
                          column(Columns::externalId, &K::externalId),
                          column(Columns::parentExternalId, &K::parentExternalId),
                          column(Columns::name, &K::name),
                          column(Columns::orderNumber, &K::orderNumber),
                          column(Columns::isReferenced, &K::isReferenced),
                          column(Columns::type, &K::type),
                          column(Columns::sourceId, &K::sourceId),
                          column(Columns::parentId, &K::parentId)};
    }

    struct Associations {
        static const Association& source();
        static const Association& parent();
        static const Association& children();
        static const Association& volume();
        static const Association& representationKeyword();
    };

    friend bool operator==(const Keyword& a, const Keyword& b) {
        return a.id == b.id && a.externalId == b.externalId;
    }
};

void to_json(nlohmann::json& j, const Keyword& k);
void from_json(const nlohmann::json& j, Keyword& k);

} // namespace Persistence

template <> struct std::hash<Persistence::Keyword> {
    std::size_t operator()(const Persistence::Keyword& k) const noexcept {
        return std::hash<std::string>()(k.externalId) ^ (k.id ? std::hash<std::int64_t>()(*k.id) : 0);
    }
};

template <>
struct CorePersistence::DatabaseValueConvertible<Persistence::CatalogKeywordType>
    : CorePersistence::CheckedIntegerEnumConvertible<Persistence::CatalogKeywordType,
                                                     Persistence::catalogKeywordTypeFromRaw> {};
