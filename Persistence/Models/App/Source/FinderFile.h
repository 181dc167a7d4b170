#pragma once

// A folder or file that a file-system catalog has seen under a source's root,
// as a row of table "finderFile". Its `catalogIntegrityUuid` is the owning
// source's `internalUuid`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Persistence/Models/App/Metadata/CatalogEnums.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

struct FinderFile {
    enum class FileType { folder = 0, file = 1 };
    enum class FileStatus { active = 0, deleted = 1, unknown = 2 };
    static std::optional<FileType> fileTypeFromRaw(std::int64_t raw);
    static std::optional<FileStatus> fileStatusFromRaw(std::int64_t raw);

    std::optional<std::int64_t> id;
    std::string uuid;
    std::string nodeUuid;
    std::optional<std::string> parentNodeUuid;
    std::string catalogIntegrityUuid;
    std::string name;
    FileType type = FileType::file;
    FileStatus status = FileStatus::active;
    Platform::Date creationDate{};
    Platform::Date attributeModificationDate{};
    Platform::Date contentModificationDate{};
    // Kept with the scan; the table has no column for it, so a row read back
    // has it false.
    bool nodeUuidCanBeReused = false;

    static constexpr const char* databaseTableName = "finderFile";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* uuid = "uuid";
        static constexpr const char* nodeUuid = "nodeUuid";
        static constexpr const char* catalogIntegrityUuid = "catalogIntegrityUuid";
        static constexpr const char* status = "status";
        static constexpr const char* type = "type";
        static constexpr const char* parentNodeUuid = "parentNodeUuid";
        static constexpr const char* name = "name";
        static const std::array<const char*, 8>& all();
        static std::optional<std::string> named(std::string_view name);
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using F = FinderFile;
        return std::tuple{column("id", &F::id),
                          column("uuid", &F::uuid),
                          column("nodeUuid", &F::nodeUuid),
                          column("parentNodeUuid", &F::parentNodeUuid),
                          column("catalogIntegrityUuid", &F::catalogIntegrityUuid),
                          column("name", &F::name),
                          column("type", &F::type),
                          column("status", &F::status),
                          column("creationDate", &F::creationDate),
                          column("attributeModificationDate", &F::attributeModificationDate),
                          column("contentModificationDate", &F::contentModificationDate)};
    }

    // (catalogIntegrityUuid) -> source (internalUuid).
    struct ForeignKey {
        std::string column;
        std::string destinationTable;
        std::string destinationColumn;
    };
    static const ForeignKey& sourceForeignKey();
    struct Associations {
        static const Association& source();
    };

    const std::string& entityUuid() const { return uuid; }
};

} // namespace Persistence

namespace CorePersistence {
template <>
struct DatabaseValueConvertible<Persistence::FinderFile::FileType>
    : CheckedIntegerEnumConvertible<Persistence::FinderFile::FileType, Persistence::FinderFile::fileTypeFromRaw> {};
template <>
struct DatabaseValueConvertible<Persistence::FinderFile::FileStatus>
    : CheckedIntegerEnumConvertible<Persistence::FinderFile::FileStatus, Persistence::FinderFile::fileStatusFromRaw> {
};
} // namespace CorePersistence
