#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Defaults/UserDefaultsError.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/JSON.h"

namespace Platform {

// User defaults of one domain: values the program stored, over registered
// defaults that answer when nothing is stored. Each domain is one JSON
// object in "<folder>/<domain>.json", read at first use and rewritten
// atomically on each change (under a lock on the folder, merged with what
// other processes wrote meanwhile). Handles of the same folder and domain share one
// store, which lives until the process ends; every operation is thread-safe.
//
// A file that cannot be parsed is renamed aside ("<domain>.json.corrupt-<time>"),
// logged and reported by loadProblem(); the domain then starts empty.
class UserDefaults {
public:
    static constexpr const char* standardDomain = "io.tavik.Quillo";

    // The domain "io.tavik.Quillo" in defaultFolder().
    static UserDefaults standard();
    // $XDG_CONFIG_HOME/quillo, or ~/.config/quillo; read on each call.
    static std::filesystem::path defaultFolder();

    // Throws UserDefaultsError(invalidDomain) for an empty name, one with '/'
    // or a NUL, or one starting with '.'.
    explicit UserDefaults(const std::string& suiteName);
    UserDefaults(const std::string& suiteName, const std::filesystem::path& folder);

    const std::string& domain() const;
    std::filesystem::path fileURL() const;

    // Adds to the registered defaults (a JSON object; keys given again replace
    // earlier ones). Registered defaults are never written to the file.
    void registerDefaults(const JSON& defaults);

    // The stored value, else the registered one.
    std::optional<JSON> object(const std::string& key) const;
    // A string; numbers and booleans are given as text.
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
    std::optional<JSON> array(const std::string& key) const;
    std::optional<JSON> dictionary(const std::string& key) const;
    std::optional<Data> data(const std::string& key) const;
    // 0 / 0.0 / false when missing or not convertible; numeric text and
    // booleans convert ("YES", "true" and non-zero numbers are true).
    std::int64_t integer(const std::string& key) const;
    double doubleValue(const std::string& key) const;
    bool boolean(const std::string& key) const;
    std::optional<std::int64_t> integerIfPresent(const std::string& key) const;
    std::optional<double> doubleIfPresent(const std::string& key) const;
    std::optional<bool> booleanIfPresent(const std::string& key) const;

    // Stores value (a null value removes the key).
    void set(const JSON& value, const std::string& key);
    void set(const Data& value, const std::string& key);
    // A null pointer removes the key, like a null JSON value.
    void set(const char* value, const std::string& key) { value ? set(JSON(value), key) : removeObject(key); }
    void removeObject(const std::string& key);

    // Stored values over the registered ones, as one object.
    JSON dictionaryRepresentation() const;

    // Writes the domain's file again when an earlier write failed; true when
    // the file holds what is stored.
    bool synchronize();

    // Why the file could not be read at first use, when it could not.
    std::optional<std::string> loadProblem() const;

    // Called after a stored value changed, with the key and its new effective
    // value (nothing when removed without a registered default), on the thread
    // that made the change, outside any lock. The observation ends when the
    // returned object is destroyed; by then no call is running any more.
    using Observer = std::function<void(const std::string& key, const std::optional<JSON>& value)>;
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&&) noexcept = default;
        Observation& operator=(Observation&& other) noexcept;
        ~Observation();
        void cancel();

    private:
        friend class UserDefaults;
        struct Entry;
        std::shared_ptr<Entry> entry_;
    };
    // One key, or every key of the domain.
    [[nodiscard]] Observation observe(const std::string& key, Observer observer);
    [[nodiscard]] Observation observeAll(Observer observer);

    class Store;

private:
    std::shared_ptr<Store> store_;
};

} // namespace Platform
