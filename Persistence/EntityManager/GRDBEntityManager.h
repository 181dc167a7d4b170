#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/CorePersistenceModule.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/EntityManager/AnyEntity.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Platform/DI/TypeName.h"
#include "Platform/Foundation/Result.h"

namespace Persistence {

// Receives the time of the first load (the analytics action of the application).
class EntityManagerAnalytics {
public:
    enum class TaskName { INGESTION, FIRST_LOAD };
    virtual ~EntityManagerAnalytics() = default;
    virtual void collectPerformanceFor(TaskName task, double seconds) = 0;
};

// Counting, fetching, iterating and saving one record type. Failures are
// logged and turned into neutral results, except in query(sqlQuery...).
template <CorePersistence::Record T> class GRDBEntityManager {
public:
    explicit GRDBEntityManager(std::shared_ptr<CorePersistence::GRDBConnection> connection)
        : grdbConnection_(std::move(connection)), dispatcher_(resolveOptional<EntityManagerAnalytics>()) {}

    std::int64_t count() {
        try {
            return grdbConnection_->dbPool().read(
                [](CorePersistence::Database& db) { return CorePersistence::fetchCount<T>(db); });
        } catch (...) {
            logError("SQLite ERROR : Unable to count records for " + typeName());
            return 0;
        }
    }

    std::optional<T> query(const std::string& byId) {
        try {
            return grdbConnection_->dbPool().read([&](CorePersistence::Database& db) {
                return CorePersistence::fetchOneWhere<T>(db, "WHERE id = ?",
                                                         CorePersistence::arguments(byId));
            });
        } catch (const std::exception& e) {
            logError("SQLite ERROR : Unable to get the record " + byId + " of " + typeName() + ": " +
                     e.what());
            return std::nullopt;
        }
    }

    std::vector<T> queryAll() {
        try {
            return grdbConnection_->dbPool().read(
                [](CorePersistence::Database& db) { return CorePersistence::fetchAll<T>(db); });
        } catch (...) {
            logError("SQLite ERROR : Unable to get All Records for " + typeName());
            return {};
        }
    }

    // `sqlQuery` is SQL written by the program; values go in `arguments` only.
    void query(const std::string& sqlQuery, const CorePersistence::StatementArguments& arguments,
               const std::function<void(const T&)>& scope) {
        try {
            grdbConnection_->dbPool().read([&](CorePersistence::Database& db) {
                auto start = std::chrono::steady_clock::now();
                db.forEachRow(sqlQuery, arguments, [&](const CorePersistence::Row& row) {
                    scope(CorePersistence::decodeRecord<T>(row));
                });
                if (dispatcher_)
                    dispatcher_->collectPerformanceFor(
                        EntityManagerAnalytics::TaskName::FIRST_LOAD,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            });
        } catch (...) {
            logError("SQLite ERROR : Unable to get All Records for " + typeName());
            throw;
        }
    }

    void deleteAll() {
        try {
            grdbConnection_->dbPool().write(
                [](CorePersistence::Database& db) { CorePersistence::deleteAll<T>(db); });
        } catch (...) {
            logError("SQLite ERROR : Unable to delete All Records for " + typeName());
        }
    }

    Platform::Result<T> save(T entity) {
        try {
            grdbConnection_->dbPool().write(
                [&](CorePersistence::Database& db) { CorePersistence::save(db, entity); });
            return Platform::Result<T>::success(std::move(entity));
        } catch (...) {
            return Platform::Result<T>::failure(RepositoryError(RepositoryError::Code::cannotSave));
        }
    }

    Platform::Result<std::vector<T>> saveAll(std::vector<T> entities) {
        try {
            grdbConnection_->dbPool().write([&](CorePersistence::Database& db) {
                for (auto& e : entities)
                    CorePersistence::save(db, e);
            });
            return Platform::Result<std::vector<T>>::success(std::move(entities));
        } catch (...) {
            return Platform::Result<std::vector<T>>::failure(
                RepositoryError(RepositoryError::Code::cannotSave));
        }
    }

    // Records of several types in one transaction: all are stored or none.
    Platform::Result<std::vector<AnyEntity>> save(std::vector<AnyEntity> entities) {
        try {
            grdbConnection_->dbPool().write([&](CorePersistence::Database& db) {
                for (auto& e : entities)
                    e.save(db);
            });
            return Platform::Result<std::vector<AnyEntity>>::success(std::move(entities));
        } catch (const std::exception& e) {
            logError(std::string("Could not save entity with ") + e.what());
        } catch (...) {
            logError("Could not save entity with unknown error");
        }
        return Platform::Result<std::vector<AnyEntity>>::failure(
            RepositoryError(RepositoryError::Code::cannotSave));
    }

private:
    static std::string typeName() { return lastNamePieceOf(Platform::demangledTypeName<T>()); }
    static std::string lastNamePieceOf(const std::string& name) {
        auto pos = name.rfind(':');
        return pos == std::string::npos ? name : name.substr(pos + 1);
    }
    static void logError(const std::string& text) {
        CorePersistence::logger()->logMessage(Platform::LogLevel::error, text);
    }

    std::shared_ptr<CorePersistence::GRDBConnection> grdbConnection_;
    std::shared_ptr<EntityManagerAnalytics> dispatcher_;
};

} // namespace Persistence
