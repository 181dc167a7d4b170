/*
 * Prepares the sharing database for use: it finds the root folder, opens the file, compares the
 * stored version with the one this build knows, and publishes the connection in the container. A
 * folder that can't be found is tolerated when the block is built and only becomes an error at
 * registration. The returned migrator shares the opened connection, and the caller decides when to
 * use it.
 */
#include "Shared/Config/AppConfigs/SharingConfig.h"

#include "CorePersistence/Connection/GRDBConnectionFactory.h"

#ifndef QUILLO_ACCOUNT_WEB_APP
#define QUILLO_ACCOUNT_WEB_APP "https://account.tavik.io"
#endif

namespace Shared {

SharingModuleAppConfig::SharingModuleAppConfig(const DataLocations& locations,
                                               std::optional<std::string> suffix, std::string scheme,
                                               std::string bundle)
    : databaseFileNameSuffix(std::move(suffix)), authCallbackScheme(std::move(scheme)),
      appBundleId(std::move(bundle)) {
    try {
        rootURLForDataStorage = locations.quilloRootFolderURL();
    } catch (const std::exception&) {
        // The failure is kept as an empty folder, which registerSharingConnection turns into
        // cannotBuildDatabaseUrl.
        rootURLForDataStorage.reset();
    }
}

std::string SharingModuleAppConfig::signInURL() const {
    return std::string(QUILLO_ACCOUNT_WEB_APP) + "/sign-in?authFlow=quillo";
}

std::shared_ptr<CorePersistence::GRDBMigrator>
registerSharingConnection(const SharingModuleAppConfig& config,
                          std::shared_ptr<const CorePersistence::GRDBDatabaseSettings> settings,
                          Platform::Container& container, bool shouldBackup,
                          std::optional<Platform::Date> backupDate, const SharingDatabaseBackup& backup,
                          const std::shared_ptr<Platform::Logger>& logger) {
    // Checked before anything is opened. The settings must not be null either, while the logger
    // and the backup function may be empty.
    if (!config.rootURLForDataStorage)
        throw SharingModuleErrors(SharingModuleErrors::Code::cannotBuildDatabaseUrl);
    CorePersistence::GRDBConnectionFactory::Options options;
    options.baseUrl = *config.rootURLForDataStorage;
    options.databaseFileName = "QuilloSharing";
    options.databaseFileNameSuffix = config.databaseFileNameSuffix;
    options.fileExtension = "sqlite";
    CorePersistence::GRDBConnectionFactory factory(options);
    auto connection = factory.open(factory.makeConfiguration());
    auto migrator = std::make_shared<CorePersistence::GRDBMigrator>(connection, settings);
    const auto current = settings->databaseVersion(*connection);
    const auto target = settings->appVersion();
    if (logger)
        logger->logMessage(Platform::LogLevel::info,
                           "[BaseVersions] Database Sharing: " + std::to_string(current) +
                               " target: " + std::to_string(target));
    // This must come before the backup and the registration: with version 5 on disk and target 4
    // it throws, so the container never receives the connection.
    if (target < current) {
        if (logger)
            logger->logMessage(Platform::LogLevel::error,
                               "[BaseVersions] Sharing is in version " + std::to_string(current) +
                                   ", this build stops at " + std::to_string(target));
        throw SharingModuleErrors(SharingModuleErrors::Code::baseIsInAFutureVersion);
    }
    // Runs while the file still has its old version. Current 3 with target 5 is backed up; current
    // 0, or current equal to the target, is not.
    if (shouldBackup && current != 0 && current < target && backup)
        backup(current, backupDate.value_or(Platform::now()), *connection);
    // The factory captures the shared pointer, so it keeps the connection open and answers the
    // same one at each call.
    container.registerFactory<CorePersistence::GRDBConnection>("sharing",
                                                               [connection] { return connection; });
    return migrator;
}

} // namespace Shared
