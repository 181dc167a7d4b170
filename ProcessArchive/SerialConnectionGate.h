#pragma once
#include "CorePersistence/DuckDB/DuckDB.h"
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace ProcessArchive {

// The archive is an analytic-store database.
using CorePersistence::DuckDB::Connection;
using CorePersistence::DuckDB::Database;
using CorePersistence::DuckDB::DatabaseError;
using CorePersistence::DuckDB::ResultSet;
using CorePersistence::DuckDB::Timestamp;
using CorePersistence::DuckDB::Value;
using CorePersistence::DuckDB::date;
using CorePersistence::DuckDB::timestamp;

// First come, first served turns on the archive's one connection.
class SerialConnectionGate {
public:
    explicit SerialConnectionGate(std::shared_ptr<Connection> connection)
        : connection_(std::move(connection)) {}

    void acquire();
    void release();
    int waiterCount() const;
    const std::shared_ptr<Connection>& connection() const { return connection_; }

    template <typename Body> auto withConnection(Body&& body) -> decltype(body(std::declval<Connection&>())) {
        acquire();
        struct Release {
            SerialConnectionGate* gate;
            ~Release() { gate->release(); }
        } release{this};
        return body(*connection_);
    }

private:
    std::shared_ptr<Connection> connection_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool isBusy_ = false;
    std::deque<std::uint64_t> waiters_;
    std::uint64_t granted_ = 0;
    std::uint64_t next_ = 1;
};

} // namespace ProcessArchive
