#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Log/LogLevel.h"
#include "Platform/Log/Logger.h"

namespace CatalogKit {

// The kit's resources: the localised texts of its default table and its
// named images. A bundle without a folder holds nothing, so every text falls
// back to its default and no image is found.
class CatalogKitBundle {
public:
    CatalogKitBundle() = default;
    // Reads "Localizable.json" (key to text) and "Info.json" from `root`.
    explicit CatalogKitBundle(std::filesystem::path root);

    const std::optional<std::filesystem::path>& bundlePath() const { return root_; }
    // The text under `key`; `defaultValue` when the table lacks it.
    std::string localizedString(const std::string& key, const std::string& defaultValue,
                                const char* comment = nullptr) const;
    // The same with the key itself as the default.
    std::string localizedString(const std::string& key) const { return localizedString(key, key); }
    // The text under `key`, else `fallback`; an empty fallback gives the key.
    std::string localizedText(const std::string& key, const std::string& fallback, const char* comment) const;
    // The image resource of that name ("<name>.png", ".pdf" or ".svg" in the
    // folder "Images"), when the bundle has it.
    std::optional<std::filesystem::path> image(const std::string& name) const;
    // The information dictionary; null when the bundle has none.
    const nlohmann::json& infoDictionary() const;

private:
    std::optional<std::filesystem::path> root_;
    std::map<std::string, std::string> strings_;
    std::shared_ptr<const nlohmann::json> info_;
};

// The kit's resource bundle (moduleResourceBundle), read once.
const CatalogKitBundle& catalogKitBundle();
// A localised text of the kit: the table's entry for `key`, else `fallback`,
// the key itself when the fallback is empty. The comment is for translators.
std::string localizedText(const std::string& key, const std::string& fallback, const char* comment);

// The logger every part of the kit writes to: the host's while it lives,
// else the kit's own "CatalogKitLogger".
std::shared_ptr<Platform::Logger> catalogKitLogger();

struct CatalogKitModuleConfiguration {
    std::int64_t maximumNumberOfUserGeneratedUpdatesInAppleChangeAPI = 0;
    friend bool operator==(const CatalogKitModuleConfiguration&,
                           const CatalogKitModuleConfiguration&) = default;
};

namespace Features {
// The optional sidecar parsers of the file-system reader.
enum class Finder { XMP, DXO, ON1, XMPNitro };
} // namespace Features

// The kit's shared state, filled by the host at start-up and read everywhere.
// The plain values carry no lock: they are written before the readers run.
class TavikCatalogKitModule {
public:
    TavikCatalogKitModule() = delete;

    struct DxoCacheFolders {
        std::int64_t majorVersion = 0;
        std::filesystem::path previews;
        std::filesystem::path thumbnails;
        friend bool operator==(const DxoCacheFolders&, const DxoCacheFolders&) = default;
    };

    // Only the first call counts. A host logger is held weakly; without one
    // the kit's own logger gets its destination and logs the banner.
    static void setupLogger(Platform::LogLevel logLevel,
                            const std::shared_ptr<Platform::Logger>& logger = nullptr);
    static void _setupLogger(Platform::LogLevel logLevel);
    // The kit's own logger, created once without destinations.
    static std::shared_ptr<Platform::Logger> defaultLogger();

    static const std::string& versionBanner();
    static const std::string& shortVersionBanner();
    // The banners for a given information dictionary.
    static std::string versionBanner(const nlohmann::json& info);
    static std::string shortVersionBanner(const nlohmann::json& info);

    static std::optional<CatalogKitModuleConfiguration> configuration();
    static void setConfiguration(std::optional<CatalogKitModuleConfiguration> configuration);

    static std::vector<Features::Finder>& finderFeatures();
    static bool& canWriteInNonRawFiles();
    static bool& canAlwaysWriteXmp();
    static std::vector<std::int64_t>& dxoMajorVersions();
    static std::filesystem::path& libraryCachesURL();
    static std::filesystem::path& on1ExportCacheFilesURL();
    static std::filesystem::path& on1ExportCacheDatabaseURL();

    static std::vector<DxoCacheFolders> dxoCacheFolders();

    static void enableDebug(const std::string& tag);
    static void disableDebug(const std::string& tag);
    static bool isDebugEnabled(const std::string& tag);

    // Forgets the logger set-up and restores the initial shared values.
    static void resetForTesting();
};

struct TavikCatalogKitConstants {
    TavikCatalogKitConstants() = delete;
    static constexpr const char* compiledModelsFolderName = "Compiled ML models";
};

} // namespace CatalogKit
