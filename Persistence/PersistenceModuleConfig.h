/*
 * Holds the storage settings that persistence code reads through an abstract interface, with one
 * in-memory implementation. Every setting is optional, and an absent value is handed on as
 * std::nullopt instead of being replaced by a default, so the reader decides what absence means.
 * Only the root folder can change after construction; the integrity folder and the suffix keep
 * their constructor values.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Persistence {

// The configuration every persistence component reads.
class PersistenceModuleConfig {
public:
    virtual ~PersistenceModuleConfig() = default;
    virtual std::optional<std::filesystem::path> rootURLForDataStorage() const = 0;
    virtual void setRootURLForDataStorage(std::optional<std::filesystem::path> url) = 0;
    // Folder holding one integrity folder per file-system source; may be absent.
    virtual std::optional<std::filesystem::path> integrityURLForDataStorage() const = 0;
    virtual std::optional<std::string> databaseFileNameSuffix() const = 0;
};

// The application's configuration object.
class PersistenceModuleAppConfig : public PersistenceModuleConfig {
public:
    PersistenceModuleAppConfig(std::optional<std::filesystem::path> root,
                               std::optional<std::filesystem::path> integrity = std::nullopt,
                               std::optional<std::string> suffix = std::nullopt)
        : root_(std::move(root)), integrity_(std::move(integrity)), suffix_(std::move(suffix)) {}
    // Returns a copy, so a caller keeps the root it read even when setRootURLForDataStorage()
    // replaces it later.
    std::optional<std::filesystem::path> rootURLForDataStorage() const override { return root_; }
    void setRootURLForDataStorage(std::optional<std::filesystem::path> url) override {
        root_ = std::move(url);
    }
    std::optional<std::filesystem::path> integrityURLForDataStorage() const override { return integrity_; }
    std::optional<std::string> databaseFileNameSuffix() const override { return suffix_; }

private:
    std::optional<std::filesystem::path> root_;
    std::optional<std::filesystem::path> integrity_;
    std::optional<std::string> suffix_;
};

} // namespace Persistence
