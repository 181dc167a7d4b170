/*
 * Turns stored values into C++ types and into readable text. Each decoder tries the matching
 * storage type first and then the other types it can convert from. A value that fits none of them,
 * NULL included, ends in throwConversionError, whose message quotes the value through description.
 */
#include "CorePersistence/Database/DatabaseValue.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace CorePersistence {

std::string DatabaseValue::description() const {
    struct Visitor {
        std::string operator()(std::monostate) const { return "NULL"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            char buf[64];
            // Seventeen significant digits are enough to read the same double back; 0.1 prints as
            // 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "%.17g", d);
            return buf;
        }
        std::string operator()(const std::string& s) const {
            std::string out = "'";
            for (char c : s) {
                // Inner quotes are doubled as in SQL, so O'Neil becomes 'O''Neil'.
                if (c == '\'')
                    out += '\'';
                out += c;
            }
            return out + "'";
        }
        std::string operator()(const Platform::Data& d) const { return "x'" + Platform::hexString(d) + "'"; }
    };
    return std::visit(Visitor{}, storage_);
}

void throwConversionError(const DatabaseValue& value, const char* type) {
    throw RowDecodingError(std::string("Could not decode database value ") + value.description() + " as " +
                           type);
}

std::int64_t DatabaseValueConvertible<std::int64_t>::fromDatabaseValue(const DatabaseValue& v) {
    if (auto i = v.integer())
        return *i;
    if (auto d = v.real()) {
        // The limits are -2^63, included, and 2^63, excluded, because casting a double outside
        // them is undefined. The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
        if (std::isfinite(*d) && *d >= -9.2233720368547758e18 && *d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(*d);
    }
    if (auto s = v.text()) {
        // SQLite's own affinity rules would convert numeric text; do the same for whole numbers.
        try {
            std::size_t used = 0;
            long long parsed = std::stoll(*s, &used);
            // The whole text has to be consumed: "12abc" stops after 2 of 5 characters and "1.5"
            // after 1 of 3, so both are refused. Empty text makes stoll throw and is refused as
            // well.
            if (used == s->size())
                return parsed;
        } catch (...) {
            // Not a whole number in range: reported as the conversion error below.
        }
    }
    throwConversionError(v, "integer");
}

double DatabaseValueConvertible<double>::fromDatabaseValue(const DatabaseValue& v) {
    if (auto d = v.real())
        return *d;
    if (auto i = v.integer())
        return static_cast<double>(*i);
    if (auto s = v.text()) {
        try {
            std::size_t used = 0;
            double parsed = std::stod(*s, &used);
            // As for integers, trailing characters refuse the text, but forms such as "1e3" are
            // accepted.
            if (used == s->size())
                return parsed;
        } catch (...) {
            // Not a number in range: reported as the conversion error below.
        }
    }
    throwConversionError(v, "real");
}

std::string DatabaseValueConvertible<std::string>::fromDatabaseValue(const DatabaseValue& v) {
    if (auto s = v.text())
        return *s;
    if (auto b = v.blob())
        return Platform::stringFromData(*b);
    if (auto i = v.integer())
        return std::to_string(*i);
    // Reuses the %.17g form, so 0.5 gives "0.5" and 3.0 gives "3", without a decimal point.
    if (v.real())
        return v.description();
    throwConversionError(v, "text");
}

Platform::Data DatabaseValueConvertible<Platform::Data>::fromDatabaseValue(const DatabaseValue& v) {
    if (auto b = v.blob())
        return *b;
    if (auto s = v.text())
        return Platform::dataFromString(*s);
    throwConversionError(v, "blob");
}

DatabaseValue DatabaseValueConvertible<Platform::Date>::toDatabaseValue(const Platform::Date& v) {
    return DatabaseValue(DatabaseValue::Storage(Platform::databaseDateString(v)));
}

Platform::Date DatabaseValueConvertible<Platform::Date>::fromDatabaseValue(const DatabaseValue& v) {
    // Text that does not parse as a date is not tried as a number; it goes straight to the
    // conversion error.
    if (auto s = v.text()) {
        if (auto d = Platform::dateFromDatabaseString(*s))
            return *d;
    } else if (v.integer() || v.real()) {
        return Platform::dateWithTimeIntervalSince1970(
            DatabaseValueConvertible<double>::fromDatabaseValue(v));
    }
    throwConversionError(v, "date");
}

DatabaseValue DatabaseValueConvertible<Platform::UUID>::toDatabaseValue(const Platform::UUID& v) {
    return DatabaseValue(DatabaseValue::Storage(v.uuidString()));
}

Platform::UUID DatabaseValueConvertible<Platform::UUID>::fromDatabaseValue(const DatabaseValue& v) {
    // Only text is accepted, so a UUID kept as a blob of bytes is refused.
    if (auto s = v.text()) {
        if (auto u = Platform::UUID::fromString(*s))
            return *u;
    }
    throwConversionError(v, "UUID");
}

} // namespace CorePersistence
