#include "Persistence/Repositories/SourceConfigurationRepository.h"

#include "CorePersistence/CorePersistenceModule.h"
#include <sqlite3.h>

#include "Shared/SourceConfiguration/SourceConfigKey.h"

namespace Persistence {

using CorePersistence::arguments;
using CorePersistence::Database;

namespace {
std::string errorsText(GRDBSourceConfigurationRepository::Errors::Code code, const std::string& uuid) {
    return code == GRDBSourceConfigurationRepository::Errors::Code::missingOrder
               ? "No configuration change order " + uuid
               : std::string("The configuration payload could not be encoded");
}
} // namespace

GRDBSourceConfigurationRepository::Errors::Errors(Code code, std::string uuid)
    : QuilloError(errorsText(code, uuid)), code_(code), uuid_(std::move(uuid)) {}

Shared::SourceConfigPayload GRDBSourceConfigurationRepository::getPayload(const std::string& sourceUuid) {
    auto stored = connection_->dbPool().read([&](Database& db) {
        return db.fetchValue<std::string>(
            "SELECT payload FROM sourceConfiguration WHERE sourceUuid = ? LIMIT 1", arguments(sourceUuid));
    });
    if (stored) {
        // Unreadable text is kept as stored: writing the empty document back would erase it.
        auto loaded = Shared::SourceConfigPayload::load(stored);
        if (loaded.parseFailure) {
            CorePersistence::logger()->logMessage(
                Platform::LogLevel::error,
                "[SourceConfigurationRepository] The stored payload of source " + sourceUuid +
                    " cannot be read and is left as it is: " + *loaded.parseFailure);
            return loaded.payload;
        }
        if (!loaded.shouldWriteBack)
            return loaded.payload;
        try {
            savePayload(loaded.payload, sourceUuid);
        } catch (const std::exception& e) {
            CorePersistence::logger()->logMessage(
                Platform::LogLevel::warning,
                "[SourceConfigurationRepository] Failed to persist upgraded payload for source " +
                    sourceUuid + ": " + e.what());
        }
        return loaded.payload;
    }
    auto defaults = Shared::SourceConfigPayload::defaultPayload();
    try {
        savePayload(defaults, sourceUuid);
    } catch (const std::exception& e) {
        CorePersistence::logger()->logMessage(
            Platform::LogLevel::warning,
            "[SourceConfigurationRepository] Failed to seed default payload for source " + sourceUuid + ": " +
                e.what());
    }
    return defaults;
}

void GRDBSourceConfigurationRepository::savePayload(const Shared::SourceConfigPayload& payload,
                                                    const std::string& sourceUuid) {
    std::string text;
    try {
        text = payload.jsonString();
    } catch (...) {
        throw Errors(Errors::Code::encodingFailed);
    }
    auto now = now_();
    connection_->dbPool().write([&](Database& db) {
        auto row = CorePersistence::fetchOneWhere<SourceConfiguration>(db, "WHERE sourceUuid = ?",
                                                                       arguments(sourceUuid));
        if (row) {
            row->payload = text;
            row->updatedAt = now;
            CorePersistence::update(db, *row);
        } else {
            SourceConfiguration fresh{std::nullopt, sourceUuid, text, now, now};
            CorePersistence::insert(db, fresh);
        }
    });
}

int GRDBSourceConfigurationRepository::deletePayload(const std::string& sourceUuid) {
    return connection_->dbPool().write([&](Database& db) {
        return CorePersistence::deleteAll<SourceConfiguration>(db, "WHERE sourceUuid = ?",
                                                               arguments(sourceUuid));
    });
}

std::vector<SourceConfiguration> GRDBSourceConfigurationRepository::allConfigurations() {
    return connection_->dbPool().read(
        [](Database& db) { return CorePersistence::fetchAll<SourceConfiguration>(db); });
}

SourceConfigurationChangeOrder
GRDBSourceConfigurationRepository::insertOrder(SourceConfigurationChangeOrder order) {
    order.updatedAt = now_();
    if (order.createdAt > order.updatedAt)
        order.createdAt = order.updatedAt;
    order.id.reset();
    // The uuid is unique with REPLACE in the schema; refuse a duplicate instead of replacing an order.
    connection_->dbPool().write([&](Database& db) {
        if (CorePersistence::fetchOneWhere<SourceConfigurationChangeOrder>(db, "WHERE uuid = ?",
                                                                           arguments(order.uuid)))
            throw CorePersistence::DatabaseError(SQLITE_CONSTRAINT,
                                                 "a change order with uuid " + order.uuid + " exists");
        CorePersistence::insert(db, order);
    });
    return order;
}

std::optional<SourceConfigurationChangeOrder>
GRDBSourceConfigurationRepository::order(const std::string& uuid) {
    return connection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchOneWhere<SourceConfigurationChangeOrder>(db, "WHERE uuid = ?",
                                                                              arguments(uuid));
    });
}

std::vector<SourceConfigurationChangeOrder>
GRDBSourceConfigurationRepository::orders(const std::string& sourceUuid, std::optional<Status> status) {
    return connection_->dbPool().read([&](Database& db) {
        if (status)
            return CorePersistence::fetchAll<SourceConfigurationChangeOrder>(
                db, "WHERE sourceUuid = ? AND status = ? ORDER BY createdAt", arguments(sourceUuid, *status));
        return CorePersistence::fetchAll<SourceConfigurationChangeOrder>(
            db, "WHERE sourceUuid = ? ORDER BY createdAt", arguments(sourceUuid));
    });
}

std::vector<SourceConfigurationChangeOrder>
GRDBSourceConfigurationRepository::orders(std::optional<Status> status) {
    return connection_->dbPool().read([&](Database& db) {
        if (status)
            return CorePersistence::fetchAll<SourceConfigurationChangeOrder>(
                db, "WHERE status = ? ORDER BY createdAt", arguments(*status));
        return CorePersistence::fetchAll<SourceConfigurationChangeOrder>(db, "ORDER BY createdAt");
    });
}

void GRDBSourceConfigurationRepository::updateOrder(SourceConfigurationChangeOrder order) {
    order.updatedAt = now_();
    connection_->dbPool().write([&](Database& db) { CorePersistence::update(db, order); });
}

void GRDBSourceConfigurationRepository::changeOrder(
    const std::string& uuid,
    const std::function<void(SourceConfigurationChangeOrder&, Platform::Date)>& change) {
    connection_->dbPool().write([&](Database& db) {
        auto order = CorePersistence::fetchOneWhere<SourceConfigurationChangeOrder>(db, "WHERE uuid = ?",
                                                                                    arguments(uuid));
        if (!order)
            throw Errors(Errors::Code::missingOrder, uuid);
        auto now = now_();
        change(*order, now);
        order->updatedAt = now;
        CorePersistence::update(db, *order);
    });
}

void GRDBSourceConfigurationRepository::markOrderApplied(const std::string& uuid) {
    changeOrder(uuid, [](SourceConfigurationChangeOrder& o, Platform::Date now) {
        o.status = Status::applied;
        o.appliedAt = now;
    });
}

void GRDBSourceConfigurationRepository::dismissOrder(const std::string& uuid,
                                                     const std::optional<std::string>& reason) {
    changeOrder(uuid, [&](SourceConfigurationChangeOrder& o, Platform::Date now) {
        o.status = Status::dismissed;
        o.dismissedAt = now;
        o.dismissedReason = reason;
    });
}

void GRDBSourceConfigurationRepository::markOrderInProgress(const std::string& uuid) {
    changeOrder(uuid,
                [](SourceConfigurationChangeOrder& o, Platform::Date) { o.status = Status::inProgress; });
}

} // namespace Persistence
