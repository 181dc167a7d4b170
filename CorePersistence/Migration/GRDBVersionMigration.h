#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Connection/GRDBConnection.h"

namespace CorePersistence {

// One schema change of one database. The identifier recorded in the database
// is name(): by default the bare type name ("V12_App_...").
class GRDBVersionMigration {
public:
    virtual ~GRDBVersionMigration() = default;

    // The stored version number (set by the list builder); it may differ from
    // the number in the type name and decides only which data parts run.
    std::uint64_t version() const { return version_; }
    void setVersion(std::uint64_t version) { version_ = version; }

    virtual std::optional<std::string> name() const;
    // The structural change, inside the migration's transaction.
    virtual void migrate(Database& db) = 0;

private:
    std::uint64_t version_ = 0;
};

// A migration with a data part, run inside its own write transaction after
// every structure migration of the database succeeded.
class HasDataMigration : public GRDBVersionMigration {
public:
    virtual void updateData(Database& db) = 0;
    // Data parts (by identifier) this one builds on: while one of them is
    // still queued, this one waits in the queue too. Nothing stands for every
    // data part before it in the list, the safe answer for a part that has
    // not been shown to be independent.
    virtual std::optional<std::vector<std::string>> dataDependencies() const { return std::nullopt; }
};

// The last non-empty piece of a qualified type name ("A::B.C" gives "C").
std::optional<std::string> lastNamePiece(const std::string& qualifiedName);

// Builds a migration object with its stored version.
template <typename M, typename... Args>
std::shared_ptr<GRDBVersionMigration> makeMigration(std::uint64_t version, Args&&... args) {
    auto m = std::make_shared<M>(std::forward<Args>(args)...);
    m->setVersion(version);
    return m;
}

// Which migrations make up one database, the version this build records and
// how the recorded version is read and written.
class GRDBDatabaseSettings {
public:
    virtual ~GRDBDatabaseSettings() = default;
    virtual std::uint64_t appVersion() const = 0;
    virtual const std::vector<std::shared_ptr<GRDBVersionMigration>>& migrations() const = 0;
    // The recorded version, 0 when none is recorded; a failed read throws.
    virtual std::uint64_t databaseVersion(GRDBConnection& connection) const = 0;
    virtual void setDatabaseVersion(std::uint64_t version, GRDBConnection& connection) const = 0;
    // The same, inside the caller's write transaction.
    virtual void setDatabaseVersion(std::uint64_t version, Database& db) const = 0;
};

// Keeps the version in the one-row table "appConfiguration".
class AppDatabaseSettings : public GRDBDatabaseSettings {
public:
    AppDatabaseSettings(std::uint64_t appVersion,
                        std::vector<std::shared_ptr<GRDBVersionMigration>> migrations)
        : appVersion_(appVersion), migrations_(std::move(migrations)) {}

    std::uint64_t appVersion() const override { return appVersion_; }
    void setAppVersion(std::uint64_t v) { appVersion_ = v; }
    const std::vector<std::shared_ptr<GRDBVersionMigration>>& migrations() const override {
        return migrations_;
    }
    void setMigrations(std::vector<std::shared_ptr<GRDBVersionMigration>> m) { migrations_ = std::move(m); }

    std::uint64_t databaseVersion(GRDBConnection& connection) const override;
    void setDatabaseVersion(std::uint64_t version, GRDBConnection& connection) const override;
    void setDatabaseVersion(std::uint64_t version, Database& db) const override;

    // The first row's version read on db, 0 when there is no table or row;
    // any other failure throws.
    static std::uint64_t readVersion(Database& db);

private:
    std::uint64_t appVersion_;
    std::vector<std::shared_ptr<GRDBVersionMigration>> migrations_;
};

} // namespace CorePersistence
