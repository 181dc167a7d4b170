#include "Shared/Config/InstanceConfig.h"

#include <cctype>
#include <mutex>

#include "Shared/Utils/SharedLog.h"

namespace Shared {
namespace {

std::mutex& poolMutex() {
    static std::mutex m;
    return m;
}
// Hands out a reference to the shared slot, so use it only while holding poolMutex. Being a
// function-local static, it is created at first use, whatever the order of static initialisation
// elsewhere.
std::shared_ptr<CorePersistence::DatabaseWriter>& sharedPool() {
    static std::shared_ptr<CorePersistence::DatabaseWriter> pool;
    return pool;
}

const std::string filePrefix = "file://";

std::string percentEncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, and unsigned, so that c >> 4 stays within 0 to 15 for bytes above 127. A
    // space (0x20) becomes "%20"; the slash is kept to preserve the folder structure.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two hex digits after the sign: "a%2" and "a%zz" make the whole text
        // unusable instead of being copied as they are.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

} // namespace

std::shared_ptr<CorePersistence::DatabaseWriter> InstanceConfigDatabase::instanceAppDbPool() {
    std::lock_guard lock(poolMutex());
    // Returns a copy of the pointer, so the caller's writer stays alive even if another thread
    // replaces it after the lock is released.
    return sharedPool();
}

void InstanceConfigDatabase::setInstanceAppDbPool(std::shared_ptr<CorePersistence::DatabaseWriter> pool) {
    std::lock_guard lock(poolMutex());
    sharedPool() = std::move(pool);
}

bool InstanceConfigDatabase::createDatabaseIfNeeded() {
    auto pool = instanceAppDbPool();
    if (!pool)
        return false;
    try {
        // The check and the creation share one write call, so a repeated call finds the table and
        // leaves it alone.
        pool->write([](CorePersistence::Database& db) {
            if (!db.tableExists("instanceConfig"))
                db.execute(
                    "CREATE TABLE \"instanceConfig\" (\"key\" TEXT NOT NULL PRIMARY KEY, \"value\" TEXT)");
        });
        return true;
    } catch (...) {
        sharedLog(SharedLogLevel::error, "Error Creating Table instanceConfig");
        return false;
    }
}

CorePersistence::DatabaseValue InstanceConfigCoding<std::optional<std::filesystem::path>>::encode(
    const std::optional<std::filesystem::path>& v) {
    // NULL reads back as no value, so after saving an absent folder InstanceConfig answers its
    // default, not necessarily an absent folder.
    if (!v)
        return CorePersistence::DatabaseValue::null();
    return CorePersistence::DatabaseValue(
        CorePersistence::DatabaseValue::Storage(filePrefix + percentEncodePath(v->string())));
}

std::optional<std::optional<std::filesystem::path>>
InstanceConfigCoding<std::optional<std::filesystem::path>>::decode(const CorePersistence::DatabaseValue& v) {
    auto text = v.text();
    if (!text || text->rfind(filePrefix, 0) != 0)
        return std::nullopt;
    auto path = percentDecode(text->substr(filePrefix.size()));
    if (!path || path->empty() || path->front() != '/')
        return std::nullopt;
    return std::optional<std::filesystem::path>(std::filesystem::path(*path));
}

namespace detail {

std::optional<CorePersistence::DatabaseValue> readInstanceValue(CorePersistence::DatabaseWriter& pool,
                                                                const std::string& key, bool& failed) {
    try {
        return pool.read([&](CorePersistence::Database& db) -> std::optional<CorePersistence::DatabaseValue> {
            auto row =
                db.fetchOne("SELECT value FROM instanceConfig WHERE key = ?",
                            {CorePersistence::DatabaseValue(CorePersistence::DatabaseValue::Storage(key))});
            if (!row || row->count() == 0 || row->value(std::size_t(0)).isNull())
                return std::nullopt;
            return row->value(std::size_t(0));
        });
    } catch (const std::exception& e) {
        // Only ever set to true here, never cleared, so the caller must start it at false. It
        // separates a failed read from a missing row, as both return none.
        failed = true;
        sharedLog(SharedLogLevel::error, "Error reading value for key " + key + " : " + e.what());
        return std::nullopt;
    }
}

void saveInstanceValue(CorePersistence::DatabaseWriter& pool, const std::string& key,
                       const CorePersistence::DatabaseValue& value) {
    pool.write([&](CorePersistence::Database& db) {
        // Inserts or overwrites in one statement, which relies on key being the primary key.
        // Exceptions pass through to the caller.
        db.execute("INSERT INTO instanceConfig (key, value) VALUES (?, ?)\nON CONFLICT(key) DO UPDATE SET "
                   "value = excluded.value",
                   {CorePersistence::DatabaseValue(CorePersistence::DatabaseValue::Storage(key)), value});
    });
}

} // namespace detail
} // namespace Shared
