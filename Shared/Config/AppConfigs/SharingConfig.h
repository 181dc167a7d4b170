#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/QuilloError.h"
#include "Platform/Log/Logger.h"
#include "Shared/Config/RootFolder.h"

namespace Shared {

// The sharing module's configuration block.
struct SharingModuleAppConfig {
    SharingModuleAppConfig(const DataLocations& locations, std::optional<std::string> databaseFileNameSuffix,
                           std::string authCallbackScheme, std::string appBundleId);
    std::optional<std::filesystem::path> rootURLForDataStorage;
    std::optional<std::string> databaseFileNameSuffix;
    std::string authCallbackScheme;
    std::string appBundleId;
    // The account web application's sign-in route with authFlow=quillo.
    std::string signInURL() const;
};

class SharingModuleErrors : public Platform::QuilloError {
public:
    enum class Code { cannotBuildDatabaseUrl, baseIsInAFutureVersion };
    explicit SharingModuleErrors(Code c)
        : QuilloError(c == Code::cannotBuildDatabaseUrl ? "cannotBuildDatabaseUrl"
                                                        : "baseIsInAFutureVersion"),
          code_(c) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// Writes a backup of the database behind the connection, stamped with the
// version and the date; waited for before migrations run.
using SharingDatabaseBackup = std::function<void(std::uint64_t version, Platform::Date date,
                                                 CorePersistence::GRDBConnection& connection)>;

// Opens "QuilloSharing.sqlite" in the root folder, refuses a database of a
// newer build, backs it up before pending migrations when asked, and
// registers the connection as the GRDBConnection named "sharing".
std::shared_ptr<CorePersistence::GRDBMigrator>
registerSharingConnection(const SharingModuleAppConfig& config,
                          std::shared_ptr<const CorePersistence::GRDBDatabaseSettings> settings,
                          Platform::Container& container, bool shouldBackup,
                          std::optional<Platform::Date> backupDate, const SharingDatabaseBackup& backup,
                          const std::shared_ptr<Platform::Logger>& logger);

} // namespace Shared
