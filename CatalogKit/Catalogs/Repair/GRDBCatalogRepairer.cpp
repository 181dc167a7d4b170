#include "CatalogKit/Catalogs/Repair/GRDBCatalogRepairer.h"

#include <iostream>

#include "CatalogKit/Catalogs/CatalogErrors.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "Platform/Folders/Folders.h"
#include "Platform/Foundation/UUID.h"

namespace CatalogKit {

namespace fs = std::filesystem;

CatalogRepairError CatalogRepairError::fixDidFail(const std::string& detail) {
    auto format = localizedText("CatalogRepairError.fixDidFail.localizedDescription", "",
                                "Error thrown when a specific atomic repair fix returns an error. Takes 1 %@ "
                                "argument that is the detail of the error.");
    return {Code::fixDidFail, fillLocalizedFormat(format, detail)};
}

CatalogRepairError CatalogRepairError::cannotRunFix() {
    return {Code::cannotRunFix, localizedText("CatalogRepairError.cannotRunFix.localizedDescription", "",
                                              "Error thrown when an atomic catalog repair fix cannot run.")};
}

CatalogRepairError CatalogRepairError::invalidFixArguments() {
    return {Code::invalidFixArguments,
            localizedText("CatalogRepairError.invalidFixArguments.localizedDescription", "",
                          "Error thrown when an atomic catalog repair fix has invalid arguments.")};
}

GRDBCatalogRepairer::GRDBCatalogRepairer(std::optional<fs::path> url) : catalogUrl(std::move(url)) {}

GRDBCatalogRepairer::GRDBCatalogRepairer(const std::optional<std::string>& path)
    : GRDBCatalogRepairer(path ? std::optional<fs::path>(fs::path(*path)) : std::nullopt) {}

GRDBCatalogRepairer::~GRDBCatalogRepairer() {
    if (!dbQueue)
        return;
    try {
        dbQueue->close();
    } catch (const std::exception& error) {
        catalogKitLogger()->error("Could not close the database instance: {}. The failure is ignored.", error.what());
    }
}

bool GRDBCatalogRepairer::hasUsableLocation() const {
    if (!catalogUrl || !mainDatabaseUrl())
        return false;
    std::error_code ec;
    auto status = fs::status(*catalogUrl, ec);
    if (ec || !fs::exists(status))
        return false;
    return fs::is_directory(status) == catalogIsAPackage();
}

void GRDBCatalogRepairer::openDatabase() {
    if (dbQueue)
        return;
    auto main = mainDatabaseUrl();
    if (!main)
        throw CatalogError::cannotLoad(localizedText("GRDBCatalogHelper.NoDatabaseSpecified", "",
                                                     "The database file to open is unspecified."));
    CorePersistence::Configuration configuration;
    configuration.readonly = false;
    configuration.foreignKeysEnabled = false; // the application's own setting is left alone
    configuration.busyTimeout = std::chrono::seconds(5);
    configuration.label = getCatalogType().name() + " - " + main->filename().string();
    if (catalogKitLogger()->level() == Platform::LogLevel::verbose)
        configuration.addPrepareDatabase([](CorePersistence::Database& db) {
            db.traceStatements([](const std::string& sql) { std::cout << sql << std::endl; });
        });
    try {
        dbQueue = std::make_shared<CorePersistence::DatabaseQueue>(main->string(), configuration);
    } catch (const std::exception& error) {
        throw CatalogError::cannotLoad(error.what());
    }
}

bool GRDBCatalogRepairer::isCurrentlyOpenInApp() const {
    auto main = mainDatabaseUrl();
    if (!main)
        return false;
    std::error_code ec;
    for (const char* companion : {"-wal", "-journal"}) {
        fs::path file = main->string() + companion;
        if (fs::exists(file, ec) && fs::file_size(file, ec) > 0 && !ec)
            return true;
    }
    return false;
}

fs::path GRDBCatalogRepairer::makeBackup() {
    auto root = backupFolder_ ? *backupFolder_
                              : Platform::BaseFolders().dataHome().value_or(Platform::BaseFolders().privateCacheFolder()) /
                                    "quillo" / "Catalog Repair Backups";
    auto folder = Platform::makePrivateFolder(root / getCatalogType().name());
    auto backup = folder / (mainDatabaseUrl()->stem().string() + "-" + Platform::UUID().uuidString() + ".db");
    CorePersistence::Configuration configuration;
    configuration.foreignKeysEnabled = false;
    auto destination = CorePersistence::Database::open(backup.string(), configuration);
    dbQueue->writeWithoutTransaction([&](CorePersistence::Database& db) { db.backup(*destination); });
    return backup;
}

void GRDBCatalogRepairer::run() {
    auto context = repairContext();
    if (!dbQueue)
        return;
    if (isCurrentlyOpenInApp()) {
        catalogKitLogger()->severe("Failed to process database: the catalog is in use by its application");
        return;
    }
    try {
        if (!_fixes.empty())
            lastBackup_ = makeBackup();
        if (!_fixes.empty())
            catalogKitLogger()->info("Catalog backed up to {} before its repair", lastBackup_->string());
    } catch (const std::exception& error) {
        catalogKitLogger()->severe("Failed to process database: no backup could be made ({})", error.what());
        return;
    }
    try {
        dbQueue->write([&](CorePersistence::Database& db) {
            for (const auto& fix : _fixes) {
                try {
                    db.inSavepoint([&] { fix->apply(db, context); });
                } catch (const std::exception& error) {
                    catalogKitLogger()->severe("Failed to apply fix {} because of error {}", fix->description(),
                                               error.what());
                }
            }
        });
    } catch (const std::exception&) {
        catalogKitLogger()->severe("Failed to process database");
    }
}

} // namespace CatalogKit
