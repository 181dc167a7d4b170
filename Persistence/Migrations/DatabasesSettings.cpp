#include "Persistence/Migrations/DatabasesSettings.h"

#include "Persistence/Migrations/App/AppMigrations.h"
#include "Persistence/Migrations/Signature/SignatureMigrations.h"
#include "Persistence/Migrations/UserData/UserDataMigrations.h"

namespace Persistence {

using CorePersistence::AppDatabaseSettings;
using CorePersistence::makeMigration;

std::shared_ptr<AppDatabaseSettings> DatabasesSettings::makeApp() {
    std::vector<std::shared_ptr<GRDBVersionMigration>> list{
        makeMigration<V1_App_Init>(1),
    };
    return std::make_shared<AppDatabaseSettings>(list.back()->version(), std::move(list));
}

std::shared_ptr<AppDatabaseSettings> DatabasesSettings::makeUserData() {
    std::vector<std::shared_ptr<GRDBVersionMigration>> list{
        makeMigration<V1_UserData_Init>(1),
    };
    return std::make_shared<AppDatabaseSettings>(list.back()->version(), std::move(list));
}

std::shared_ptr<AppDatabaseSettings> DatabasesSettings::makeSignature() {
    return std::make_shared<AppDatabaseSettings>(
        2, std::vector<std::shared_ptr<GRDBVersionMigration>>{makeMigration<V1_Signature_Init>(1), makeMigration<V2_Signature_AddIndex>(2)});
}

// Function-local statics are built once even under concurrent first use.
std::shared_ptr<const AppDatabaseSettings> DatabasesSettings::app() {
    static const std::shared_ptr<const AppDatabaseSettings> settings = makeApp();
    return settings;
}

std::shared_ptr<const AppDatabaseSettings> DatabasesSettings::userData() {
    static const std::shared_ptr<const AppDatabaseSettings> settings = makeUserData();
    return settings;
}

std::shared_ptr<const AppDatabaseSettings> DatabasesSettings::signature() {
    static const std::shared_ptr<const AppDatabaseSettings> settings = makeSignature();
    return settings;
}

} // namespace Persistence
