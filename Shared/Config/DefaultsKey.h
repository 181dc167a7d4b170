/*
 * Gives typed access to user defaults entries. A key object pairs an entry name with a storage
 * policy; the policy converts between the stored JSON value and the C++ type, and the key decides
 * what an absent value means. DefaultsKey falls back to its default, while OptionalDefaultsKey
 * passes the absence on to the caller. Since a mistyped entry also reads as absent, callers of get
 * can't tell the two apart.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"

namespace Shared {

// How a value type is kept in the user defaults. Reads never fail: a
// missing or wrongly typed value gives nothing.
template <typename T, typename = void> struct DefaultsStorage;

template <> struct DefaultsStorage<bool> {
    static std::optional<bool> read(const Platform::UserDefaults& d, const std::string& k) {
        auto v = d.object(k);
        if (!v)
            return std::nullopt;
        if (v->is_boolean())
            return v->get<bool>();
        // Numbers are accepted as flags too: 0 is false and anything else, even 0.5, is true.
        if (v->is_number())
            return v->get<double>() != 0;
        return std::nullopt;
    }
    static void write(Platform::UserDefaults& d, const std::string& k, bool v) {
        d.set(Platform::JSON(v), k);
    }
};

template <> struct DefaultsStorage<std::int64_t> {
    static std::optional<std::int64_t> read(const Platform::UserDefaults& d, const std::string& k) {
        auto v = d.object(k);
        if (!v)
            return std::nullopt;
        // Tested before the floating-point case so that large whole numbers keep every digit; a
        // double is exact only up to 2^53.
        if (v->is_number_integer())
            return v->get<std::int64_t>();
        // The fraction is cut toward zero: 3.9 reads as 3 and -3.9 as -3.
        if (v->is_number_float())
            return static_cast<std::int64_t>(v->get<double>());
        if (v->is_boolean())
            return v->get<bool>() ? 1 : 0;
        return std::nullopt;
    }
    static void write(Platform::UserDefaults& d, const std::string& k, std::int64_t v) {
        d.set(Platform::JSON(v), k);
    }
};

template <> struct DefaultsStorage<double> {
    static std::optional<double> read(const Platform::UserDefaults& d, const std::string& k) {
        auto v = d.object(k);
        // Whole numbers pass as well, so a stored 2 reads as 2.0. Numeric text does not: "2" gives
        // nothing.
        if (!v || !v->is_number())
            return std::nullopt;
        return v->get<double>();
    }
    static void write(Platform::UserDefaults& d, const std::string& k, double v) {
        d.set(Platform::JSON(v), k);
    }
};

template <> struct DefaultsStorage<std::string> {
    static std::optional<std::string> read(const Platform::UserDefaults& d, const std::string& k) {
        auto v = d.object(k);
        if (!v || !v->is_string())
            return std::nullopt;
        return v->get<std::string>();
    }
    static void write(Platform::UserDefaults& d, const std::string& k, const std::string& v) {
        d.set(Platform::JSON(v), k);
    }
};

// A URL (here a file-system path) is kept as its absolute path text.
template <> struct DefaultsStorage<std::filesystem::path> {
    static std::optional<std::filesystem::path> read(const Platform::UserDefaults& d, const std::string& k) {
        auto v = d.object(k);
        if (!v || !v->is_string())
            return std::nullopt;
        auto text = v->get<std::string>();
        if (text.rfind("file://", 0) == 0)
            text = text.substr(7);
        if (text.empty())
            return std::nullopt;
        return std::filesystem::path(text);
    }
    static void write(Platform::UserDefaults& d, const std::string& k, const std::filesystem::path& v) {
        d.set(Platform::JSON(v.string()), k);
    }
};

// A date is kept as seconds since 2001-01-01 00:00:00 UTC.
template <> struct DefaultsStorage<Platform::Date> {
    static std::optional<Platform::Date> read(const Platform::UserDefaults& d, const std::string& k) {
        auto v = d.object(k);
        if (!v || !v->is_number())
            return std::nullopt;
        return Platform::dateWithTimeIntervalSinceReferenceDate(v->get<double>());
    }
    static void write(Platform::UserDefaults& d, const std::string& k, Platform::Date v) {
        d.set(Platform::JSON(Platform::timeIntervalSinceReferenceDate(v)), k);
    }
};

template <typename E> struct DefaultsStorage<std::vector<E>> {
    static std::optional<std::vector<E>> read(const Platform::UserDefaults& d, const std::string& k) {
        auto v = d.object(k);
        if (!v || !v->is_array())
            return std::nullopt;
        // The conversion is all or nothing: if one element can't be converted, the whole list is
        // dropped, not shortened.
        try {
            return v->get<std::vector<E>>();
        } catch (const std::exception&) {
            return std::nullopt; // a stored value of another shape reads as absent
        }
    }
    static void write(Platform::UserDefaults& d, const std::string& k, const std::vector<E>& v) {
        d.set(Platform::JSON(v), k);
    }
};

// Values kept as data holding their JSON encoding.
template <typename T> struct JSONDataStorage {
    static std::optional<T> read(const Platform::UserDefaults& d, const std::string& k) {
        auto data = d.data(k);
        if (!data)
            return std::nullopt;
        try {
            return Platform::JSON::parse(data->begin(), data->end()).template get<T>();
        } catch (const std::exception&) {
            return std::nullopt; // a stored value of another shape reads as absent
        }
    }
    static void write(Platform::UserDefaults& d, const std::string& k, const T& v) {
        d.set(Platform::dataFromString(Platform::JSON(v).dump()), k);
    }
};

// A key with a literal name, a value type and a default.
template <typename T, typename Storage = DefaultsStorage<T>> struct DefaultsKey {
    std::string name;
    T defaultValue;

    T get(const Platform::UserDefaults& defaults) const {
        // The default is returned but not written back, so changing defaultValue later also
        // changes the result for users without a usable entry.
        return Storage::read(defaults, name).value_or(defaultValue);
    }
    T get() const { return get(Platform::UserDefaults::standard()); }
    void set(Platform::UserDefaults& defaults, const T& value) const {
        Storage::write(defaults, name, value);
    }
    void set(const T& value) const {
        // A named local is needed because the other overload takes a non-const reference, which
        // can't bind to a temporary.
        auto d = Platform::UserDefaults::standard();
        set(d, value);
    }
    bool hasStoredValue(const Platform::UserDefaults& defaults) const {
        // Looks at presence only: a text stored under a bool key counts as stored here, although
        // get answers the default.
        return defaults.object(name).has_value();
    }
};

// A key whose value may be absent; writing nothing removes the entry.
template <typename T, typename Storage = DefaultsStorage<T>> struct OptionalDefaultsKey {
    std::string name;

    std::optional<T> get(const Platform::UserDefaults& defaults) const {
        return Storage::read(defaults, name);
    }
    std::optional<T> get() const { return get(Platform::UserDefaults::standard()); }
    void set(Platform::UserDefaults& defaults, const std::optional<T>& value) const {
        if (value)
            Storage::write(defaults, name, *value);
        else
            defaults.removeObject(name);
    }
    void set(const std::optional<T>& value) const {
        auto d = Platform::UserDefaults::standard();
        set(d, value);
    }
};

} // namespace Shared
