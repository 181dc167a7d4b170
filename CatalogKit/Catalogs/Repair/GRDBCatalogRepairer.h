#pragma once

#include <any>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogType.h"
#include "Platform/Foundation/QuilloError.h"

namespace CorePersistence {
class Database;
class DatabaseQueue;
} // namespace CorePersistence

namespace CatalogKit {

// Failures of one fix.
class CatalogRepairError : public Platform::QuilloError {
public:
    enum class Code { fixDidFail, cannotRunFix, invalidFixArguments };
    static CatalogRepairError fixDidFail(const std::string& detail);
    static CatalogRepairError cannotRunFix();
    static CatalogRepairError invalidFixArguments();
    Code code() const { return code_; }

private:
    CatalogRepairError(Code code, std::string description) : QuilloError(std::move(description)), code_(code) {}
    Code code_;
};

// One small correction of a catalog database.
class CatalogFix {
public:
    virtual ~CatalogFix() = default;
    virtual std::string description() const = 0;
    virtual void apply(CorePersistence::Database& db, const std::any& context) = 0;
};

class CatalogRepairer {
public:
    virtual ~CatalogRepairer() = default;
    virtual CatalogType getCatalogType() const = 0;
    virtual std::any repairContext() = 0;
    virtual void addFix(std::shared_ptr<CatalogFix> fix) = 0;
    virtual void run() = 0;
};

// The base of the repairers, the only code that writes into another
// application's catalog. A run writes only while the catalog's application
// does not hold the catalog, after a backup of the database, in one
// transaction in which each fix has its own savepoint: a failing fix leaves
// nothing behind and the others still apply.
class GRDBCatalogRepairer : public CatalogRepairer {
public:
    ~GRDBCatalogRepairer() override;

    // Makes a final repairer with its database open; none when the location
    // is unusable or the database cannot be opened.
    template <typename Repairer, typename... Args> static std::shared_ptr<Repairer> make(Args&&... args) {
        auto repairer = std::shared_ptr<Repairer>(new Repairer(std::forward<Args>(args)...));
        if (!repairer->hasUsableLocation())
            return nullptr;
        try {
            repairer->openDatabase();
        } catch (...) {
            return nullptr;
        }
        return repairer;
    }

    virtual void openDatabase();
    virtual std::optional<std::filesystem::path> mainDatabaseUrl() const = 0;
    virtual bool catalogIsAPackage() const = 0;
    // True while the catalog's application may be using the catalog: by
    // default, when a write-ahead log or a rollback journal lies beside it.
    virtual bool isCurrentlyOpenInApp() const;

    void addFix(std::shared_ptr<CatalogFix> fix) override { _fixes.push_back(std::move(fix)); }
    void run() override;

    // Where the backups before each run go; a private folder of ours by default.
    void setBackupFolder(std::filesystem::path folder) { backupFolder_ = std::move(folder); }
    // The backup of the last run, when one was made.
    const std::optional<std::filesystem::path>& lastBackup() const { return lastBackup_; }
    const std::optional<std::filesystem::path>& url() const { return catalogUrl; }

protected:
    explicit GRDBCatalogRepairer(std::optional<std::filesystem::path> url);
    explicit GRDBCatalogRepairer(const std::optional<std::string>& path);
    bool hasUsableLocation() const;

    std::optional<std::filesystem::path> catalogUrl;
    std::shared_ptr<CorePersistence::DatabaseQueue> dbQueue;
    std::vector<std::shared_ptr<CatalogFix>> _fixes;

private:
    std::filesystem::path makeBackup();
    std::optional<std::filesystem::path> backupFolder_;
    std::optional<std::filesystem::path> lastBackup_;
};

} // namespace CatalogKit
