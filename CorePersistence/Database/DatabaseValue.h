/*
 * Holds one SQLite value in a variant and maps C++ types to and from it through specialisations of
 * DatabaseValueConvertible. The free functions toDatabaseValue and fromDatabaseValue choose the
 * specialisation at compile time, so a type without one does not compile. Smaller integers, bool
 * and enums build on the int64 conversion and float on the double one, which keeps the parsing and
 * range rules in a few places. The helper arguments uses the same path to fill the list bound to a
 * statement.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "CorePersistence/Database/DatabaseError.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/UUID.h"

namespace CorePersistence {

// One SQLite value: NULL, INTEGER, REAL, TEXT or BLOB.
class DatabaseValue {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Platform::Data>;

    DatabaseValue() = default;
    // Explicit, so that a plain number or string does not turn into a database value unnoticed.
    explicit DatabaseValue(Storage storage) : storage_(std::move(storage)) {}
    static DatabaseValue null() { return {}; }

    // Relies on std::monostate being the first alternative of Storage; it is also what a
    // default-constructed value holds, which makes that value NULL.
    bool isNull() const { return storage_.index() == 0; }
    const Storage& storage() const { return storage_; }
    // This and the next three accessors return a null pointer when another type is stored and
    // convert nothing. The pointer refers into this object and is valid only while the object
    // lives unchanged.
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&storage_); }
    const double* real() const { return std::get_if<double>(&storage_); }
    const std::string* text() const { return std::get_if<std::string>(&storage_); }
    const Platform::Data* blob() const { return std::get_if<Platform::Data>(&storage_); }

    // SQL-literal-like text for logs and error messages.
    std::string description() const;

    // Compares the stored type as well as the content: integer 1 differs from real 1.0. Two NULLs
    // are equal here, unlike in SQL.
    friend bool operator==(const DatabaseValue&, const DatabaseValue&) = default;

private:
    Storage storage_;
};

using StatementArguments = std::vector<DatabaseValue>;

// Conversion of a C++ type to and from a DatabaseValue. Specialise for your
// own types; enums convert through their underlying integer by default.
template <typename T, typename Enable = void> struct DatabaseValueConvertible;

// T is deduced without array decay, so the literal "a" arrives as char[2] and needs the char[N]
// specialisation below.
template <typename T> DatabaseValue toDatabaseValue(const T& value) {
    return DatabaseValueConvertible<T>::toDatabaseValue(value);
}

// Throws RowDecodingError when the value does not convert (NULL included,
// except for std::optional).
template <typename T> T fromDatabaseValue(const DatabaseValue& value) {
    return DatabaseValueConvertible<T>::fromDatabaseValue(value);
}

// Being noreturn, it can end a decoder that returns a value without a return statement after it.
[[noreturn]] void throwConversionError(const DatabaseValue& value, const char* type);

// Passes values through unchanged, NULL included, so ready-made values can be mixed with plain
// ones in arguments.
template <> struct DatabaseValueConvertible<DatabaseValue> {
    static DatabaseValue toDatabaseValue(const DatabaseValue& v) { return v; }
    static DatabaseValue fromDatabaseValue(const DatabaseValue& v) { return v; }
};

template <> struct DatabaseValueConvertible<std::int64_t> {
    static DatabaseValue toDatabaseValue(std::int64_t v) { return DatabaseValue(DatabaseValue::Storage(v)); }
    static std::int64_t fromDatabaseValue(const DatabaseValue& v);
};

template <> struct DatabaseValueConvertible<double> {
    static DatabaseValue toDatabaseValue(double v) { return DatabaseValue(DatabaseValue::Storage(v)); }
    static double fromDatabaseValue(const DatabaseValue& v);
};

template <> struct DatabaseValueConvertible<bool> {
    static DatabaseValue toDatabaseValue(bool v) {
        return DatabaseValue(DatabaseValue::Storage(std::int64_t(v ? 1 : 0)));
    }
    // Any number other than zero is true, so 2 decodes as true; NULL throws as it does for
    // integers.
    static bool fromDatabaseValue(const DatabaseValue& v) {
        return DatabaseValueConvertible<std::int64_t>::fromDatabaseValue(v) != 0;
    }
};

// Other integer types go through int64, with a range check on decoding.
template <typename T>
struct DatabaseValueConvertible<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                                    !std::is_same_v<T, std::int64_t>>> {
    static DatabaseValue toDatabaseValue(T v) {
        return DatabaseValue(DatabaseValue::Storage(static_cast<std::int64_t>(v)));
    }
    static T fromDatabaseValue(const DatabaseValue& v) {
        std::int64_t i = DatabaseValueConvertible<std::int64_t>::fromDatabaseValue(v);
        if constexpr (std::is_unsigned_v<T>) {
            // The sign is tested first because -1 cast to uint64 becomes the largest value and
            // would pass the upper limit of a 64-bit type. For an 8-bit type, 255 is accepted and
            // 256 throws.
            if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max())
                throwConversionError(v, "unsigned integer");
        } else {
            // An 8-bit signed type accepts -128 to 127, and anything outside throws instead of
            // being cut off.
            if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
                throwConversionError(v, "integer");
        }
        return static_cast<T>(i);
    }
};

template <> struct DatabaseValueConvertible<float> {
    // Widening to double is exact, so a finite float comes back unchanged.
    static DatabaseValue toDatabaseValue(float v) { return DatabaseValue(DatabaseValue::Storage(double(v))); }
    static float fromDatabaseValue(const DatabaseValue& v) {
        return float(DatabaseValueConvertible<double>::fromDatabaseValue(v));
    }
};

template <> struct DatabaseValueConvertible<std::string> {
    static DatabaseValue toDatabaseValue(const std::string& v) {
        return DatabaseValue(DatabaseValue::Storage(v));
    }
    static std::string fromDatabaseValue(const DatabaseValue& v);
};

// Encoding only, as a decoded pointer would have no owner. The pointer must not be null, and the
// text is copied up to the first zero byte.
template <> struct DatabaseValueConvertible<const char*> {
    static DatabaseValue toDatabaseValue(const char* v) {
        return DatabaseValue(DatabaseValue::Storage(std::string(v)));
    }
};

// Serves string literals. The array must contain a zero byte, which ends the text and is not
// stored: "abc" is a char[4] but gives three characters.
template <std::size_t N> struct DatabaseValueConvertible<char[N]> {
    static DatabaseValue toDatabaseValue(const char (&v)[N]) {
        return DatabaseValue(DatabaseValue::Storage(std::string(v)));
    }
};

template <> struct DatabaseValueConvertible<Platform::Data> {
    static DatabaseValue toDatabaseValue(const Platform::Data& v) {
        return DatabaseValue(DatabaseValue::Storage(v));
    }
    static Platform::Data fromDatabaseValue(const DatabaseValue& v);
};

// Dates are stored as "yyyy-MM-dd HH:mm:ss.SSS" in UTC. Numbers decode as
// seconds since 1970.
template <> struct DatabaseValueConvertible<Platform::Date> {
    static DatabaseValue toDatabaseValue(const Platform::Date& v);
    static Platform::Date fromDatabaseValue(const DatabaseValue& v);
};

// UUIDs are stored as their uppercase text.
template <> struct DatabaseValueConvertible<Platform::UUID> {
    static DatabaseValue toDatabaseValue(const Platform::UUID& v);
    static Platform::UUID fromDatabaseValue(const DatabaseValue& v);
};

template <typename T> struct DatabaseValueConvertible<std::optional<T>> {
    static DatabaseValue toDatabaseValue(const std::optional<T>& v) {
        return v ? DatabaseValueConvertible<T>::toDatabaseValue(*v) : DatabaseValue();
    }
    // Only NULL becomes an empty optional. A value of the wrong kind still throws, so the text abc
    // read as an optional integer is an error, not an empty result.
    static std::optional<T> fromDatabaseValue(const DatabaseValue& v) {
        if (v.isNull())
            return std::nullopt;
        return DatabaseValueConvertible<T>::fromDatabaseValue(v);
    }
};

template <typename E> struct DatabaseValueConvertible<E, std::enable_if_t<std::is_enum_v<E>>> {
    using U = std::underlying_type_t<E>;
    static DatabaseValue toDatabaseValue(E v) {
        return DatabaseValueConvertible<U>::toDatabaseValue(static_cast<U>(v));
    }
    // The number is checked against the range of the underlying type only, not against the named
    // enumerators. With an 8-bit unsigned type 300 throws, but a 7 that has no name is returned as
    // it is.
    static E fromDatabaseValue(const DatabaseValue& v) {
        return static_cast<E>(DatabaseValueConvertible<U>::fromDatabaseValue(v));
    }
};

// Helper for enums stored as text: specialise DatabaseValueConvertible<E>
// as `: TextEnumConvertible<E, toString, fromString>`.
template <typename E, std::string (*ToString)(E), std::optional<E> (*FromString)(std::string_view)>
struct TextEnumConvertible {
    static DatabaseValue toDatabaseValue(E v) { return DatabaseValue(DatabaseValue::Storage(ToString(v))); }
    static E fromDatabaseValue(const DatabaseValue& v) {
        // Decoding goes through std::string, so numbers and blobs are turned into text before the
        // lookup. The text is kept in a local variable because FromString receives only a view of
        // it.
        auto text = DatabaseValueConvertible<std::string>::fromDatabaseValue(v);
        auto e = FromString(text);
        if (!e)
            throwConversionError(v, "enumeration");
        return *e;
    }
};

// Builds statement arguments from plain values: arguments(1, "a", date).
template <typename... Ts> StatementArguments arguments(const Ts&... values) {
    // The braces keep the order of the parameters, which is the order of the positional
    // placeholders: arguments(1, "a") gives integer 1 and then text 'a'. A call without parameters
    // gives an empty list.
    return StatementArguments{toDatabaseValue(values)...};
}

} // namespace CorePersistence
