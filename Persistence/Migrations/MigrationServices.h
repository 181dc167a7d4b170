#pragma once

// What migrations use beyond SQL: collaborators resolved lazily from the
// dependency-injection container (an unresolvable optional collaborator makes
// its data part do nothing), logging, and small shared routines.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorePersistence/Database/Database.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/QuilloError.h"
#include "Platform/Foundation/SharedInstance.h"
#include "Platform/Log/LogLevel.h"

namespace Persistence {

// The container migrations resolve their collaborators from (the
// persistence module sets it; the process root until then).
void setMigrationContainer(std::shared_ptr<Platform::Container> container);
std::shared_ptr<Platform::Container> migrationContainer();

template <typename T> std::shared_ptr<T> resolveOptional(std::string_view name = {}) {
    auto container = migrationContainer();
    try {
        return container ? container->resolveOptional<T>(name) : nullptr;
    } catch (...) {
        return nullptr; // a helper that cannot be made counts as absent: its step is skipped
    }
}

void logMigration(Platform::LogLevel level, const std::string& message);

// Errors of the repositories.
class RepositoryError : public Platform::QuilloError {
public:
    enum class Code { unknown, cannotSave, cannotDelete, cannotFindOne };
    explicit RepositoryError(Code code);
    Code code() const { return code_; }

private:
    Code code_;
};

// The reverse-geocoding service of the search subsystem.
class ReverseGeoCodeService {
public:
    virtual ~ReverseGeoCodeService() = default;
    virtual std::optional<std::int64_t> geoCode(double latitude, double longitude) = 0;
};

// An album as the album feature hands it to migrations.
struct AlbumInfo {
    std::optional<std::int64_t> id;
    std::int64_t albumType = 0; // 0 user, 1 smart, 2 folder
    std::optional<Platform::JSON> smartQuery;
};

class AlbumRepositoryHelper {
public:
    virtual ~AlbumRepositoryHelper() = default;
    virtual std::vector<AlbumInfo> allAlbums() = 0;
    virtual std::int64_t representationCount(std::optional<std::int64_t> albumId) = 0;
};

class SmartAlbumServiceHelper {
public:
    virtual ~SmartAlbumServiceHelper() = default;
    // EXIF/EXIFFileExtension lines become File/FileFileExtension.
    virtual std::optional<Platform::JSON> convertFileExtensionCriteria(const Platform::JSON& content) = 0;
};

// The catalog model's stable catalog UUID for the content at a path (none
// when no reader recognises it or the kind has none); throws on load errors.
class CatalogStableUUIDProvider {
public:
    virtual ~CatalogStableUUIDProvider() = default;
    virtual std::optional<std::string> stableCatalogUUID(const std::string& path) = 0;
};

// The launch variables of the data folder.
class LaunchVariables {
public:
    virtual ~LaunchVariables() = default;
    virtual void setUpdateCacheForSourcesAtLaunch(const std::vector<std::int64_t>& sourceIds) = 0;
    virtual void save() = 0;
};

// Imports a file-system source's integrity file into finderCatalogIntegrity
// and finderFile, inside the caller's transaction.
class FinderIntegrityMigratorHelper {
public:
    virtual ~FinderIntegrityMigratorHelper() = default;
    virtual void save(CorePersistence::Database& db, const std::filesystem::path& integrityFile,
                      const std::string& sourceInternalUuid, Platform::Date snapshotDate) = 0;
};

// The internal uuid of the source of a catalog representation (the
// instant repository's lookup). Registered by the instants feature.
class InstantRepositoryHelper {
public:
    virtual ~InstantRepositoryHelper() = default;
    virtual std::optional<std::string> sourceInternalUuid(const std::string& representationInternalUuid) = 0;
};

// The lookup above, or one over the catalog connection "app" when no helper
// is registered; empty when neither is available.
std::function<std::optional<std::string>(const std::string&)> representationSourceLookup();

// The albums of the older album tables that moved into the user-data database.
class LegacyAlbumMigrationHelper {
public:
    virtual ~LegacyAlbumMigrationHelper() = default;
    virtual std::vector<CorePersistence::Row> albums() = 0;
    virtual std::vector<CorePersistence::Row> contents(std::int64_t albumId) = 0;
    virtual void dropOldTables() = 0;
};

// Work that migrations start and do not wait for; waited for when it goes.
class BackgroundTasks {
public:
    ~BackgroundTasks();
    void run(std::function<void()> work);
    void waitAll();

    // Installs the process's tasks (made on first use) for the application's runtime, which keeps them
    // until the databases close.
    [[nodiscard]] static Platform::SharedInstance<BackgroundTasks>::Installation installShared();

private:
    std::mutex mutex_;
    std::vector<std::future<void>> tasks_;
};
// The installed tasks; throws Platform::SharedInstanceError while none are.
BackgroundTasks& backgroundTasks();

// The path of a "file://" URL (percent-decoded), or a plain absolute path;
// empty for anything else.
std::optional<std::string> filePathFromURL(const std::string& url);

// The display name of a stored source type.
std::string sourceTypeName(std::int64_t type);

// Removes leading and trailing spaces and tabs (Unicode space separators
// included), keeping line breaks.
std::string trimSpaces(const std::string& text);

// An FTS5 table over `content` with rowid `id`, kept in step by three triggers, then rebuilt.
void createExternalContentFTS(CorePersistence::Database& db, const std::string& table,
                              const std::string& content, const std::vector<std::string>& columns);

// Seconds east of Greenwich of a time zone at a date.
using TimeZoneOffset = std::function<int(Platform::Date)>;
// The machine's current time zone.
TimeZoneOffset currentTimeZoneOffset();

// Moves the listed date columns by the time zone's offset (wall-clock time);
// `extraAssignments` adds one SET text per table.
void convertCaptureDatesToWallClock(CorePersistence::Database& db,
                                    const std::vector<std::pair<std::string, std::string>>& columns,
                                    const TimeZoneOffset& timeZone,
                                    const std::map<std::string, std::string>& extraAssignments);
void recordPendingCaptureDateConversion(CorePersistence::Database& db);

} // namespace Persistence
