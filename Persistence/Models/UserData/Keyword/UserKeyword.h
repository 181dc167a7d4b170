#pragma once

// The user's keywords (user-data table "keyword") and their include or
// exclude matches on representations ("keywordMatch").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Metadata/CatalogEnums.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

// A node of the application's keyword taxonomy, as the keywords see it.
struct KeywordNode {
    std::int64_t id = 0;
    std::string localizedName;
};

// The keyword taxonomy's lookup by identifier. The image kit installs the
// one taxonomy of the application; until then no node is known.
class KeywordTaxonomy {
public:
    virtual ~KeywordTaxonomy() = default;
    virtual std::optional<KeywordNode> node(std::int64_t withId) const = 0;
};
void setKeywordTaxonomy(std::shared_ptr<const KeywordTaxonomy> taxonomy);
std::shared_ptr<const KeywordTaxonomy> keywordTaxonomy();

struct UserKeyword {
    std::optional<std::int64_t> id;
    std::string internalUuid;
    std::string name;
    std::optional<std::int64_t> referenceKeywordId;
    std::optional<std::string> customName;

    static constexpr const char* databaseTableName = "keyword";
    struct Columns {
        static constexpr const char* internalUuid = "internalUuid";
        static constexpr const char* name = "name";
        static constexpr const char* id = "id";
        static constexpr const char* referenceKeywordId = "referenceKeywordId";
        static constexpr const char* customName = "customName";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using K = UserKeyword;
        return std::tuple{column(Columns::id, &K::id), column(Columns::internalUuid, &K::internalUuid),
                          column(Columns::name, &K::name),
                          column(Columns::referenceKeywordId, &K::referenceKeywordId),
                          column(Columns::customName, &K::customName)};
    }
    // keywordMatch.keywordUuid refers to keyword.internalUuid.
    static constexpr const char* keywordMatchAssociationKey = "keywordMatch";

    UserKeyword() = default;
    // Without a uuid, a new random one (upper-case text).
    UserKeyword(std::optional<std::int64_t> id, std::optional<std::string> uuid, std::string name,
                std::optional<std::int64_t> referenceKeywordId, std::optional<std::string> customName);

    // A present custom name, else the taxonomy's name of the reference, else the name.
    std::string displayName() const;
    std::optional<KeywordNode> referenceKeyword() const;
    const std::string& entityUuid() const { return internalUuid; }
    void didInsert(std::int64_t rowID) { id = rowID; }

    // Name and uuid only.
    friend bool operator==(const UserKeyword& a, const UserKeyword& b) {
        return a.name == b.name && a.internalUuid == b.internalUuid;
    }
    std::size_t hash() const;
};

struct UserKeywordMatch {
    enum class Status { Include = 0, Exclude = 1 };

    std::optional<std::string> representationInternalUuid;
    std::optional<std::string> keywordUuid;
    std::optional<Status> status;
    Platform::Date timeStamp{};
    std::optional<std::string> sourceInternalUuid;

    static constexpr const char* databaseTableName = "keywordMatch";
    struct Columns {
        static constexpr const char* keywordUuid = "keywordUuid";
        static constexpr const char* representationInternalUuid = "representationInternalUuid";
        static constexpr const char* timeStamp = "timeStamp";
        static constexpr const char* status = "status";
        static constexpr const char* sourceInternalUuid = "sourceInternalUuid";
    };
    static std::vector<std::string> databasePrimaryKey() {
        return {"representationInternalUuid", "keywordUuid"};
    }
    static auto databaseColumns() {
        using CorePersistence::column;
        using M = UserKeywordMatch;
        return std::tuple{column(Columns::representationInternalUuid, &M::representationInternalUuid),
                          column(Columns::keywordUuid, &M::keywordUuid), column(Columns::status, &M::status),
                          column(Columns::timeStamp, &M::timeStamp),
                          column(Columns::sourceInternalUuid, &M::sourceInternalUuid)};
    }
    static constexpr const char* keywordAssociationKey = "keyword";

    UserKeywordMatch() = default;
    // Made now.
    UserKeywordMatch(std::optional<std::string> representationInternalUuid,
                     std::optional<std::string> sourceInternalUuid, std::optional<std::string> keywordUuid,
                     std::optional<Status> status);
};

std::optional<UserKeywordMatch::Status> keywordMatchStatusFromRaw(std::int64_t raw);

void to_json(Platform::JSON& j, const UserKeyword& keyword);
void from_json(const Platform::JSON& j, UserKeyword& keyword);

} // namespace Persistence

template <>
struct CorePersistence::DatabaseValueConvertible<Persistence::UserKeywordMatch::Status>
    : CorePersistence::CheckedIntegerEnumConvertible<Persistence::UserKeywordMatch::Status,
                                                     Persistence::keywordMatchStatusFromRaw> {};

template <> struct std::hash<Persistence::UserKeyword> {
    std::size_t operator()(const Persistence::UserKeyword& k) const noexcept { return k.hash(); }
};
