#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "CorePersistence/Database/Database.h"

namespace CorePersistence {

namespace detail {
// Runs f(db) through a std::function<void(Database&)> and hands back its result.
template <typename F>
auto capture(F&& f, const std::function<void(const std::function<void(Database&)>&)>& runner) {
    using R = std::invoke_result_t<F, Database&>;
    if constexpr (std::is_void_v<R>) {
        runner([&](Database& db) { f(db); });
    } else {
        std::optional<R> result;
        runner([&](Database& db) { result.emplace(f(db)); });
        return std::move(*result);
    }
}
} // namespace detail

// A database that can be read: `read` runs its body inside one deferred
// transaction, so the body sees one consistent snapshot.
class DatabaseReader {
public:
    virtual ~DatabaseReader() = default;

    template <typename F> auto read(F&& body) {
        return detail::capture(std::forward<F>(body),
                               [this](const std::function<void(Database&)>& fn) { readBody(fn); });
    }

    virtual const Configuration& configuration() const = 0;
    // File path, or ":memory:".
    virtual std::string path() const = 0;
    virtual bool isInMemory() const = 0;
    // Closes every connection; later accesses throw DatabaseError (SQLITE_MISUSE).
    virtual void close() = 0;
    virtual bool isClosed() const = 0;

protected:
    virtual void readBody(const std::function<void(Database&)>& body) = 0;
};

// A database that can be read and written: a DatabaseQueue or a DatabasePool.
// Writes are serialised on one connection. Accesses must not nest on the
// same thread (a write inside a write throws DatabaseError SQLITE_MISUSE).
class DatabaseWriter : public DatabaseReader {
public:
    // Runs body inside one BEGIN IMMEDIATE transaction; commits when it
    // returns, rolls back and rethrows when it throws.
    template <typename F> auto write(F&& body) {
        return detail::capture(std::forward<F>(body), [this](const std::function<void(Database&)>& fn) {
            writeWithoutTransactionBody(
                [&](Database& db) { db.inTransaction(TransactionKind::immediate, [&] { fn(db); }); });
        });
    }
    // Exclusive use of the writer connection, no transaction opened.
    template <typename F> auto writeWithoutTransaction(F&& body) {
        return detail::capture(std::forward<F>(body), [this](const std::function<void(Database&)>& fn) {
            writeWithoutTransactionBody(fn);
        });
    }
    // Like writeWithoutTransaction, and no read runs meanwhile (a pool waits
    // for its readers to finish and holds new ones back).
    template <typename F> auto barrierWriteWithoutTransaction(F&& body) {
        return detail::capture(std::forward<F>(body),
                               [this](const std::function<void(Database&)>& fn) { barrierWriteBody(fn); });
    }

    // Calls handler after each committed write transaction that changed rows,
    // with the changed table names, on the writing thread. Returns a token for
    // removeChangeObserver.
    int addChangeObserver(DatabaseChangeHandler handler) {
        return writeWithoutTransaction(
            [&](Database& db) { return db.addChangeObserver(std::move(handler)); });
    }
    void removeChangeObserver(int token) {
        writeWithoutTransaction([&](Database& db) { db.removeChangeObserver(token); });
    }

protected:
    virtual void writeWithoutTransactionBody(const std::function<void(Database&)>& body) = 0;
    virtual void barrierWriteBody(const std::function<void(Database&)>& body) = 0;
};

} // namespace CorePersistence
