#pragma once

// Albums of the user (user-data table "album"): ordinary albums, smart
// albums and folders, and the membership of representations in ordinary
// albums ("albumContent").

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/RecordStatus.h"
#include "Persistence/Models/UserData/Album/SmartAlbumContent.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

enum class AlbumType { User = 0, Smart = 1, Folder = 2 };
std::optional<AlbumType> albumTypeFromRaw(std::int64_t raw);

struct Album {
    std::optional<std::int64_t> id;
    std::string internalUuid;
    std::string name;
    std::int64_t order = 0;
    RecordStatus status = RecordStatus::active;
    Platform::Date createdDate{};
    std::optional<bool> isDemo = false;
    std::optional<AlbumType> albumType = AlbumType::User;
    std::optional<SmartAlbumContent> smartQuery;
    std::optional<std::int64_t> parent;
    std::optional<std::int64_t> count;

    // Set by the row reader when the row had no uuid and one was made for it;
    // the album repository stores it so that later reads give the same one.
    bool internalUuidWasGenerated = false;

    static constexpr const char* databaseTableName = "album";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* internalUuid = "internalUuid";
        static constexpr const char* name = "name";
        static constexpr const char* order = "order";
        static constexpr const char* smartQuery = "smartQuery";
        static constexpr const char* status = "status";
        static constexpr const char* createdDate = "createdDate";
        static constexpr const char* albumType = "albumType";
        static constexpr const char* parent = "parent";
        static constexpr const char* count = "count";
    };
    // The coding keys, in field order.
    static auto databaseColumns() {
        using CorePersistence::column;
        return std::tuple{column("id", &Album::id),
                          column("internalUuid", &Album::internalUuid),
                          column("name", &Album::name),
                          column("order", &Album::order),
                          column("status", &Album::status),
                          column("createdDate", &Album::createdDate),
                          column("isDemo", &Album::isDemo),
                          column("albumType", &Album::albumType),
                          column("smartQuery", &Album::smartQuery),
                          column("parent", &Album::parent),
                          column("count", &Album::count)};
    }
    // By column name, tolerant of older album tables (no uuid, rules or type).
    static Album decode(const CorePersistence::Row& row);

    // Default-constructed albums have an empty name and uuid; use init(name:).
    Album() = default;
    // A new ordinary album: a new uuid, created now.
    explicit Album(std::string name);
    Album(std::optional<std::int64_t> id, std::string internalUuid, std::string name, std::int64_t order,
          RecordStatus status, Platform::Date createdDate, std::optional<bool> isDemo,
          std::optional<AlbumType> albumType, std::optional<SmartAlbumContent> smartQuery,
          std::optional<std::int64_t> parent, std::optional<std::int64_t> count);

    bool isUserAlbum() const { return albumType == AlbumType::User; }
    bool isSmartAlbum() const { return albumType == AlbumType::Smart; }
    bool isFolder() const { return albumType == AlbumType::Folder; }

    // The entity identifier.
    const std::string& entityUuid() const { return internalUuid; }
    // OrderedMediaCollection: the folder that holds the album.
    std::optional<std::int64_t> parentId() const { return parent; }
    void setParentId(std::optional<std::int64_t> id) { parent = id; }
    void didInsert(std::int64_t rowID) { id = rowID; }

    // A new album with the copy name and this one's type, rules, parent, order and status.
    Album duplicated() const;

    static std::string defaultName();
    static std::string smartAlbumDefaultName();

    // Id, name, creation date to the whole second, status and order.
    friend bool operator==(const Album& a, const Album& b);
    std::size_t hash() const;
};

// Whether a live sibling under `parent` (other than `excluding`) already has
// the name, compared trimmed and without regard to case.
bool hasSibling(const std::vector<Album>& albums, std::string_view name,
                std::optional<std::int64_t> underParent, std::optional<std::int64_t> excluding);

// The JSON form: absent optionals are left out; status and type as integers.
void to_json(Platform::JSON& j, const Album& album);
void from_json(const Platform::JSON& j, Album& album);

// One representation in one ordinary album ("albumContent"); adding it again
// replaces the row.
struct AlbumContent {
    std::optional<std::int64_t> albumId;
    std::string representationInternalUuid;

    static constexpr const char* databaseTableName = "albumContent";
    struct Columns {
        static constexpr const char* albumId = "albumId";
        static constexpr const char* representationInternalUuid = "representationInternalUuid";
    };
    static std::vector<std::string> databasePrimaryKey() { return {"representationInternalUuid", "albumId"}; }
    static auto databaseColumns() {
        using CorePersistence::column;
        return std::tuple{
            column(Columns::albumId, &AlbumContent::albumId),
            column(Columns::representationInternalUuid, &AlbumContent::representationInternalUuid)};
    }
    // By position: albumId, then representationInternalUuid.
    static AlbumContent decode(const CorePersistence::Row& row);
};

void to_json(Platform::JSON& j, const AlbumContent& content);
void from_json(const Platform::JSON& j, AlbumContent& content);

// The album's contents: albumContent.albumId refers to album.id.
struct AlbumAssociations {
    static constexpr const char* contentsKey = "albumContent";
    static constexpr const char* albumKey = "album";
    static constexpr const char* foreignKey = "albumId";
};

} // namespace Persistence

template <>
struct CorePersistence::DatabaseValueConvertible<Persistence::AlbumType>
    : CorePersistence::CheckedIntegerEnumConvertible<Persistence::AlbumType, Persistence::albumTypeFromRaw> {
};

template <> struct std::hash<Persistence::Album> {
    std::size_t operator()(const Persistence::Album& a) const noexcept { return a.hash(); }
};
