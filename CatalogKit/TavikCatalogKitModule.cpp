#include "CatalogKit/TavikCatalogKitModule.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "CatalogKit/ModuleResourceBundle.h"
#include "Platform/Folders/Folders.h"
#include "Platform/Log/Log.h"

#ifndef QUILLO_VERSION
#define QUILLO_VERSION "0.0.0"
#endif

namespace CatalogKit {
namespace {

constexpr const char* kCopyright = "(c) Tavik. All rights reserved.";

std::optional<nlohmann::json> readJSONFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    auto value = nlohmann::json::parse(in, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// The kit's own logger writes to the process's log destinations; until its
// set-up it writes nothing, as a logger without destinations.
std::shared_ptr<Platform::Logger> makeDefaultLogger() {
    auto logger = Platform::Log::logger("CatalogKitLogger");
    logger->setLevel(Platform::LogLevel::none);
    return logger;
}

struct LoggerState {
    std::mutex mutex;
    std::shared_ptr<Platform::Logger> defaultLogger;
    std::weak_ptr<Platform::Logger> injected;
    bool configured = false;
};

LoggerState& loggerState() {
    static LoggerState s;
    return s;
}

std::filesystem::path homeFolder() {
    return Platform::BaseFolders().home().value_or(std::filesystem::path("/"));
}

// ~/Library/Caches and ~/Library/Application Support become the XDG cache
// and data folders.
std::filesystem::path cachesFolder() {
    return Platform::BaseFolders().cacheHome().value_or(homeFolder() / ".cache");
}
std::filesystem::path applicationSupportFolder() {
    return Platform::BaseFolders().dataHome().value_or(homeFolder() / ".local/share");
}

const std::filesystem::path kOn1Cache = "ON1/ON1 Photo RAW 2023/ExportCache";

struct SharedValues {
    std::optional<CatalogKitModuleConfiguration> configuration;
    std::vector<Features::Finder> finderFeatures{Features::Finder::XMP};
    bool canWriteInNonRawFiles = false;
    bool canAlwaysWriteXmp = false;
    std::vector<std::int64_t> dxoMajorVersions{10, 9, 8, 7, 6, 5};
    std::filesystem::path libraryCachesURL = cachesFolder();
    std::filesystem::path on1ExportCacheFilesURL = applicationSupportFolder() / kOn1Cache / "Files";
    std::filesystem::path on1ExportCacheDatabaseURL = applicationSupportFolder() / kOn1Cache / "Database.db/";
};

SharedValues& shared() {
    static SharedValues values;
    return values;
}

struct DebugTags {
    std::mutex mutex;
    std::set<std::string> tags;
};

DebugTags& debugTags() {
    static DebugTags tags;
    return tags;
}

std::string bannerVersion(const nlohmann::json& info, const char* prefix, const char* fallback) {
    if (info.is_object()) {
        auto it = info.find("CFBundleShortVersionString");
        if (it != info.end() && it->is_string())
            return prefix + it->get<std::string>() + " " + kCopyright;
    }
    return std::string(fallback) + " " + kCopyright;
}

} // namespace

CatalogKitBundle::CatalogKitBundle(std::filesystem::path root) : root_(std::move(root)) {
    if (auto table = readJSONFile(*root_ / "Localizable.json"); table && table->is_object())
        for (const auto& [key, value] : table->items())
            if (value.is_string())
                strings_.emplace(key, value.get<std::string>());
    if (auto info = readJSONFile(*root_ / "Info.json"))
        info_ = std::make_shared<const nlohmann::json>(std::move(*info));
}

std::string CatalogKitBundle::localizedString(const std::string& key, const std::string& defaultValue,
                                              const char* /*comment*/) const {
    auto it = strings_.find(key);
    return it != strings_.end() ? it->second : defaultValue;
}

std::optional<std::filesystem::path> CatalogKitBundle::image(const std::string& name) const {
    if (!root_ || name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    for (const char* extension : {".png", ".pdf", ".svg"}) {
        auto path = *root_ / "Images" / (name + extension);
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec))
            return path;
    }
    return std::nullopt;
}

const nlohmann::json& CatalogKitBundle::infoDictionary() const {
    static const nlohmann::json none;
    return info_ ? *info_ : none;
}

const CatalogKitBundle& catalogKitBundle() {
    static const CatalogKitBundle bundle(moduleResourceBundle());
    return bundle;
}

std::string localizedText(const std::string& key, const std::string& fallback, const char* comment) {
    return catalogKitBundle().localizedText(key, fallback, comment);
}

std::string CatalogKitBundle::localizedText(const std::string& key, const std::string& fallback,
                                            const char* comment) const {
    return localizedString(key, fallback.empty() ? key : fallback, comment);
}

std::shared_ptr<Platform::Logger> TavikCatalogKitModule::defaultLogger() {
    auto& s = loggerState();
    std::lock_guard lock(s.mutex);
    if (!s.defaultLogger)
        s.defaultLogger = makeDefaultLogger();
    return s.defaultLogger;
}

void TavikCatalogKitModule::setupLogger(Platform::LogLevel logLevel,
                                        const std::shared_ptr<Platform::Logger>& logger) {
    auto& s = loggerState();
    {
        std::lock_guard lock(s.mutex);
        if (s.configured)
            return;
        s.configured = true;
        if (logger) {
            s.injected = logger;
            return;
        }
    }
    _setupLogger(logLevel);
}

void TavikCatalogKitModule::_setupLogger(Platform::LogLevel logLevel) {
    auto logger = defaultLogger();
    logger->setLevel(logLevel);
    logger->logMessage(Platform::LogLevel::info, versionBanner());
}

std::shared_ptr<Platform::Logger> catalogKitLogger() {
    {
        auto& s = loggerState();
        std::lock_guard lock(s.mutex);
        if (auto logger = s.injected.lock())
            return logger;
    }
    return TavikCatalogKitModule::defaultLogger();
}

std::string TavikCatalogKitModule::versionBanner(const nlohmann::json& info) {
    return bannerVersion(info, "CatalogKit Version: ", "CatalogKit v.?.?");
}

std::string TavikCatalogKitModule::shortVersionBanner(const nlohmann::json& info) {
    return bannerVersion(info, "Tavik CatalogKit v", "CatalogKit v.?.?");
}

namespace {
// The program is the kit's bundle here: without an information file of the
// bundle, the build's own version stands in.
const nlohmann::json& bundleInfo() {
    static const nlohmann::json info = [] {
        const auto& fromBundle = catalogKitBundle().infoDictionary();
        if (!fromBundle.is_null())
            return fromBundle;
        return nlohmann::json{{"CFBundleShortVersionString", QUILLO_VERSION}};
    }();
    return info;
}
} // namespace

const std::string& TavikCatalogKitModule::versionBanner() {
    static const std::string banner = versionBanner(bundleInfo());
    return banner;
}

const std::string& TavikCatalogKitModule::shortVersionBanner() {
    static const std::string banner = shortVersionBanner(bundleInfo());
    return banner;
}

std::optional<CatalogKitModuleConfiguration> TavikCatalogKitModule::configuration() {
    return shared().configuration;
}
void TavikCatalogKitModule::setConfiguration(std::optional<CatalogKitModuleConfiguration> configuration) {
    shared().configuration = configuration;
}
std::vector<Features::Finder>& TavikCatalogKitModule::finderFeatures() {
    return shared().finderFeatures;
}
bool& TavikCatalogKitModule::canWriteInNonRawFiles() {
    return shared().canWriteInNonRawFiles;
}
bool& TavikCatalogKitModule::canAlwaysWriteXmp() {
    return shared().canAlwaysWriteXmp;
}
std::vector<std::int64_t>& TavikCatalogKitModule::dxoMajorVersions() {
    return shared().dxoMajorVersions;
}
std::filesystem::path& TavikCatalogKitModule::libraryCachesURL() {
    return shared().libraryCachesURL;
}
std::filesystem::path& TavikCatalogKitModule::on1ExportCacheFilesURL() {
    return shared().on1ExportCacheFilesURL;
}
std::filesystem::path& TavikCatalogKitModule::on1ExportCacheDatabaseURL() {
    return shared().on1ExportCacheDatabaseURL;
}

std::vector<TavikCatalogKitModule::DxoCacheFolders> TavikCatalogKitModule::dxoCacheFolders() {
    std::vector<DxoCacheFolders> folders;
    for (auto version : dxoMajorVersions()) {
        auto folder = libraryCachesURL() / ("com.dxo.PhotoLab" + std::to_string(version));
        folders.push_back({version, folder / "previews", folder / "thumbnails"});
    }
    return folders;
}

void TavikCatalogKitModule::enableDebug(const std::string& tag) {
    auto& d = debugTags();
    std::lock_guard lock(d.mutex);
    d.tags.insert(tag);
}

void TavikCatalogKitModule::disableDebug(const std::string& tag) {
    auto& d = debugTags();
    std::lock_guard lock(d.mutex);
    d.tags.erase(tag);
}

bool TavikCatalogKitModule::isDebugEnabled(const std::string& tag) {
    auto& d = debugTags();
    std::lock_guard lock(d.mutex);
    return d.tags.count(tag) > 0;
}

void TavikCatalogKitModule::resetForTesting() {
    {
        auto& s = loggerState();
        std::lock_guard lock(s.mutex);
        s.configured = false;
        s.injected.reset();
        s.defaultLogger = makeDefaultLogger();
    }
    shared() = SharedValues();
    auto& d = debugTags();
    std::lock_guard lock(d.mutex);
    d.tags.clear();
}

} // namespace CatalogKit
