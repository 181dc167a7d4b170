#pragma once

// A user-data database migrated to the current schema, in a folder of its
// own, for the tests of the user-data records.

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Database/Database.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Platform/DI/Container.h"
#include "TestSupport.h"

namespace PersistenceTests {

class NoInstants : public Persistence::InstantRepositoryHelper {
public:
    std::optional<std::string> sourceInternalUuid(const std::string&) override { return std::nullopt; }
};

struct UserDataDatabase {
    TempDir dir;
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    std::shared_ptr<CorePersistence::GRDBConnection> connection =
        CorePersistence::GRDBConnectionFactory(
            {dir.path(), "QuilloUserData", std::nullopt, "sqlite", false, std::nullopt})
            .open();

    UserDataDatabase() {
        container->registerFactory<Persistence::InstantRepositoryHelper>(
            [] { return std::make_shared<NoInstants>(); });
        Persistence::setMigrationContainer(container);
        std::exception_ptr error;
        CorePersistence::GRDBMigrator(connection, Persistence::DatabasesSettings::makeUserData())
            .scheduleStructureAndDataMigrations([&](std::exception_ptr e) { error = e; })();
        if (error)
            std::rethrow_exception(error);
    }
    ~UserDataDatabase() { Persistence::setMigrationContainer(nullptr); }

    CorePersistence::DatabaseWriter& pool() { return connection->dbPool(); }
    std::shared_ptr<CorePersistence::DatabaseWriter> writer() { return connection->dbPoolPointer(); }
};

} // namespace PersistenceTests
