#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Foundation/Data.h"
#include "Platform/Keychain/KeychainError.h"

namespace Platform {

// Generic-password items of one service, each found by its account name.
// All services share one credentials file, sealed with a secret key
// (XSalsa20-Poly1305) kept in a separate key file; both files are mode 0600
// in a 0700 folder of the user's data folder. Nothing is cached: every read
// opens the file, every change rewrites it through a temporary file under a
// lock, so handles in several threads and processes see each other's items.
class Keychain {
public:
    struct Location {
        std::filesystem::path credentialsFile;
        std::filesystem::path keyFile;
    };

    // $XDG_DATA_HOME/quillo/Keychain/{credentials, credentials.key}.
    static Location defaultLocation();

    explicit Keychain(std::string service);
    Keychain(std::string service, Location location);

    const std::string& service() const { return service_; }

    // The item's bytes, or none when there is no such item. Throws KeychainError.
    std::optional<Data> data(const std::string& account) const;
    // The item as text; none when absent.
    std::optional<std::string> string(const std::string& account) const;

    // Stores the item, replacing an earlier one. Throws KeychainError.
    void set(const Data& value, const std::string& account) const;
    void set(const std::string& value, const std::string& account) const;

    // Removes the item; nothing happens when there is none. Throws KeychainError.
    void remove(const std::string& account) const;

private:
    std::string service_;
    Location location_;
};

} // namespace Platform
