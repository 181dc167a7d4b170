#pragma once

// A storage volume that holds catalogs or masters (table "volume"), and the
// link of a source to each volume it uses (table "sourceVolume").

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Persistence/Models/App/Metadata/CatalogEnums.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

struct Volume {
    enum class BackupType { Backup = 0, NotABackup = 1, Unknown = 2 };
    static std::optional<BackupType> backupTypeFromRaw(std::int64_t raw);

    std::optional<std::int64_t> id;
    std::string uuid;
    std::string name;
    // The volume's URL text ("file:///Volumes/Disk/").
    std::string url;
    BackupType backupType = BackupType::Unknown;
    std::optional<bool> isDemo = false;

    // A new random UUID, backup type unknown, not a demonstration volume.
    Volume();
    Volume(std::optional<std::int64_t> id, std::string uuid, std::string name, std::string url,
           BackupType backupType, std::optional<bool> isDemo);
    // An unsaved volume from the catalog model's description of a volume
    // (anything with volumeURL(), name() and volumeUUID()).
    template <typename CatalogVolume> static Volume fromCatalogVolume(const CatalogVolume& volume) {
        return make(volume.volumeURL(), volume.name(), volume.volumeUUID());
    }
    static Volume make(const std::filesystem::path& volumeURL, const std::string& name, const std::string& uuid);

    static constexpr const char* databaseTableName = "volume";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* uuid = "uuid";
        static constexpr const char* name = "name";
        static constexpr const char* url = "url";
        static std::optional<std::string> named(std::string_view name);
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        return std::tuple{column("id", &Volume::id),         column("uuid", &Volume::uuid),
                          column("name", &Volume::name),     column("url", &Volume::url),
                          column("backupType", &Volume::backupType), column("isDemo", &Volume::isDemo)};
    }

    struct Associations {
        static const Association& sources();
        static const Association& sourceVolumes();
    };

    // Identity: id (both unset counting as equal), uuid and url.
    friend bool operator==(const Volume& a, const Volume& b) {
        return a.id == b.id && a.uuid == b.uuid && a.url == b.url;
    }
    const std::string& entityUuid() const { return uuid; }
};

void to_json(Platform::JSON& j, const Volume& v);
void from_json(const Platform::JSON& j, Volume& v);

struct SourceVolume {
    enum class Types { root = 0, master = 1 };
    static std::optional<Types> typesFromRaw(std::int64_t raw);

    std::optional<std::int64_t> sourceId;
    std::optional<std::int64_t> volumeId;
    Types type = Types::root;

    static constexpr const char* databaseTableName = "sourceVolume";
    struct Columns {
        static constexpr const char* sourceId = "sourceId";
        static constexpr const char* volumeId = "volumeId";
        static constexpr const char* type = "type";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        return std::tuple{column("sourceId", &SourceVolume::sourceId), column("volumeId", &SourceVolume::volumeId),
                          column("type", &SourceVolume::type)};
    }
    static std::vector<std::string> databasePrimaryKey() { return {"sourceId", "volumeId"}; }

    struct Associations {
        static const Association& source();
        static const Association& volume();
    };

    friend bool operator==(const SourceVolume&, const SourceVolume&) = default;
};

void to_json(Platform::JSON& j, const SourceVolume& v);
void from_json(const Platform::JSON& j, SourceVolume& v);

} // namespace Persistence

namespace CorePersistence {
template <>
struct DatabaseValueConvertible<Persistence::Volume::BackupType>
    : CheckedIntegerEnumConvertible<Persistence::Volume::BackupType, Persistence::Volume::backupTypeFromRaw> {};
template <>
struct DatabaseValueConvertible<Persistence::SourceVolume::Types>
    : CheckedIntegerEnumConvertible<Persistence::SourceVolume::Types, Persistence::SourceVolume::typesFromRaw> {};
} // namespace CorePersistence

template <> struct std::hash<Persistence::Volume> {
    std::size_t operator()(const Persistence::Volume& v) const noexcept {
        return std::hash<std::string>()(v.uuid) ^ (std::hash<std::string>()(v.url) << 1) ^
               std::hash<std::int64_t>()(v.id.value_or(-1));
    }
};
