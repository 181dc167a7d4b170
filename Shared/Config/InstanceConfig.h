#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CorePersistence/Database/DatabaseValue.h"
#include "CorePersistence/Database/DatabaseWriter.h"
#include "Shared/Config/VideoProxySettings.h"

namespace Shared {

// The one writer of the catalog database that every instance setting uses.
struct InstanceConfigDatabase {
    static std::shared_ptr<CorePersistence::DatabaseWriter> instanceAppDbPool();
    static void setInstanceAppDbPool(std::shared_ptr<CorePersistence::DatabaseWriter> pool);
    // Creates the "instanceConfig" table when missing; false without a writer or on failure.
    static bool createDatabaseIfNeeded();
};

// How a value travels to and from the table; an unusable stored value gives none.
template <typename Value> struct InstanceConfigCoding;

template <> struct InstanceConfigCoding<bool> {
    static CorePersistence::DatabaseValue encode(bool v) { return CorePersistence::toDatabaseValue(v); }
    static std::optional<bool> decode(const CorePersistence::DatabaseValue& v) {
        return CorePersistence::DatabaseValueConvertible<std::int64_t>::fromDatabaseValue(v) != 0;
    }
};
template <> struct InstanceConfigCoding<std::int64_t> {
    static CorePersistence::DatabaseValue encode(std::int64_t v) {
        return CorePersistence::toDatabaseValue(v);
    }
    static std::optional<std::int64_t> decode(const CorePersistence::DatabaseValue& v) {
        return CorePersistence::DatabaseValueConvertible<std::int64_t>::fromDatabaseValue(v);
    }
};
template <> struct InstanceConfigCoding<double> {
    static CorePersistence::DatabaseValue encode(double v) { return CorePersistence::toDatabaseValue(v); }
    static std::optional<double> decode(const CorePersistence::DatabaseValue& v) {
        return CorePersistence::DatabaseValueConvertible<double>::fromDatabaseValue(v);
    }
};
template <> struct InstanceConfigCoding<std::string> {
    static CorePersistence::DatabaseValue encode(const std::string& v) {
        return CorePersistence::DatabaseValue(CorePersistence::DatabaseValue::Storage(v));
    }
    static std::optional<std::string> decode(const CorePersistence::DatabaseValue& v) {
        if (auto t = v.text())
            return *t;
        return std::nullopt;
    }
};
// A folder location kept as its "file://" URL text.
template <> struct InstanceConfigCoding<std::optional<std::filesystem::path>> {
    static CorePersistence::DatabaseValue encode(const std::optional<std::filesystem::path>& v);
    static std::optional<std::optional<std::filesystem::path>>
    decode(const CorePersistence::DatabaseValue& v);
};
template <> struct InstanceConfigCoding<ProxyVideoPreset> {
    static CorePersistence::DatabaseValue encode(ProxyVideoPreset v) {
        return CorePersistence::DatabaseValue(CorePersistence::DatabaseValue::Storage(toString(v)));
    }
    static std::optional<ProxyVideoPreset> decode(const CorePersistence::DatabaseValue& v) {
        return v.text() ? proxyVideoPresetFromString(*v.text()) : std::nullopt;
    }
};
template <> struct InstanceConfigCoding<ProxyAudioPreset> {
    static CorePersistence::DatabaseValue encode(ProxyAudioPreset v) {
        return CorePersistence::DatabaseValue(CorePersistence::DatabaseValue::Storage(toString(v)));
    }
    static std::optional<ProxyAudioPreset> decode(const CorePersistence::DatabaseValue& v) {
        return v.text() ? proxyAudioPresetFromString(*v.text()) : std::nullopt;
    }
};
template <> struct InstanceConfigCoding<ProxyLongDimension> {
    static CorePersistence::DatabaseValue encode(ProxyLongDimension v) {
        return CorePersistence::toDatabaseValue(static_cast<std::int64_t>(v));
    }
    static std::optional<ProxyLongDimension> decode(const CorePersistence::DatabaseValue& v) {
        return proxyLongDimensionFromRawValue(
            CorePersistence::DatabaseValueConvertible<std::int64_t>::fromDatabaseValue(v));
    }
};

namespace detail {
// The stored value of key; none when there is no row, it is NULL, or the
// read fails (logged).
std::optional<CorePersistence::DatabaseValue> readInstanceValue(CorePersistence::DatabaseWriter& pool,
                                                                const std::string& key, bool& failed);
void saveInstanceValue(CorePersistence::DatabaseWriter& pool, const std::string& key,
                       const CorePersistence::DatabaseValue& value);
} // namespace detail

// A typed handle on one key of the catalog database's "instanceConfig" table.
// The value is read once at creation; writes go straight to the table.
template <typename Value> class InstanceConfig {
public:
    InstanceConfig(std::string key, Value defaultValue)
        : key_(std::move(key)), defaultValue_(std::move(defaultValue)),
          pool_(InstanceConfigDatabase::instanceAppDbPool()), value_(readValue(pool_, key_, defaultValue_)) {}

    const std::string& key() const { return key_; }
    const Value& defaultValue() const { return defaultValue_; }
    const Value& value() const { return value_; }
    void setValue(Value v) {
        value_ = std::move(v);
        save(value_);
    }
    // Reads the table again, leaving value() alone.
    Value storedValue() const { return readValue(pool_, key_, defaultValue_); }
    // Failures are dropped.
    void save(const Value& v) const {
        if (!pool_)
            return;
        try {
            detail::saveInstanceValue(*pool_, key_, InstanceConfigCoding<Value>::encode(v));
        } catch (...) {
            // A failed write is neither logged nor reported: the cell keeps the new value, the table
            // its old one.
        }
    }

    static Value readValue(const std::shared_ptr<CorePersistence::DatabaseWriter>& pool,
                           const std::string& key, const Value& defaultValue) {
        if (!pool)
            return defaultValue;
        bool failed = false;
        auto stored = detail::readInstanceValue(*pool, key, failed);
        if (failed || !stored)
            return defaultValue;
        try {
            if (auto v = InstanceConfigCoding<Value>::decode(*stored))
                return *v;
        } catch (...) {
            // A stored value of another shape reads as the default, without a log line.
        }
        return defaultValue;
    }

private:
    std::string key_;
    Value defaultValue_;
    std::shared_ptr<CorePersistence::DatabaseWriter> pool_;
    Value value_;
};

} // namespace Shared
