#include "CatalogKit/Catalogs/CatalogInfo.h"

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/CatalogHelperConfiguration.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/TimeZone.h"

namespace CatalogKit {

std::string toString(const SemanticVersion& v) {
    std::string text = std::to_string(v.major);
    if (v.minor)
        text += "." + std::to_string(*v.minor);
    if (v.patch)
        text += "." + std::to_string(*v.patch);
    if (v.preRelease)
        text += "-" + *v.preRelease;
    if (v.build)
        text += "+" + *v.build;
    return text;
}

CatalogInfo::CatalogInfo(CatalogType type, std::optional<std::filesystem::path> url)
    : type(std::move(type)), url(std::move(url)) {}

namespace {

bool addsPhotoStreams(const CatalogInfo& info, const CatalogHelperConfiguration& configuration) {
    return (info.type.rawValue == 1 || info.type.rawValue == 14) &&
           configuration.contains(CatalogHelperConfigurationOption::Kind::processPhotoStreams);
}

} // namespace

std::int64_t CatalogInfo::masterCount(const CatalogHelperConfiguration& configuration) const {
    if (!photoCount)
        return 0;
    auto n = photoCount->uniqueMasterCount();
    if (addsPhotoStreams(*this, configuration))
        n += cloudUsage ? cloudUsage->mastersToDownload : 0;
    return n;
}

std::int64_t CatalogInfo::versionCount(const CatalogHelperConfiguration& configuration) const {
    if (!photoCount)
        return 0;
    auto n = photoCount->versionCount;
    if (addsPhotoStreams(*this, configuration))
        n += cloudUsage ? cloudUsage->mastersToDownload : 0;
    return n;
}

std::string CatalogInfo::path() const {
    return url ? url->string() : "Unknown";
}

std::string CatalogInfo::name() const {
    if (!url)
        return "Unknown";
    return deletingPathExtension(lastPathComponent(url->string()));
}

std::int64_t CatalogInfo::mediaCount() const {
    std::int64_t n = photoCount ? photoCount->masterCount() : 0;
    return n + (videoCount ? videoCount->masterVideoCount() : 0);
}

std::optional<std::string> CatalogInfo::toJSON() const {
    auto dateText = [](const std::optional<Platform::Date>& date) -> nlohmann::json {
        if (!date)
            return "Unknown";
        return Platform::DateText::format(*date, "yyyy-MM-dd'T'HH:mm:ssZZZZZ", Platform::TimeZone::current(),
                                          "en_US_POSIX");
    };
    try {
        nlohmann::json j = nlohmann::json::object();
        j["type"] = type.rawValue;
        if (photoCount)
            j["photoCount"] = *photoCount;
        else
            j["photoCount"] = "Unknown";
        j["startDate"] = dateText(startDate);
        j["endDate"] = dateText(endDate);
        j["lastImportDate"] = dateText(lastImportDate);
        j["lastEditDate"] = dateText(lastEditDate);
        j["albumCount"] = albumCount;
        j["databaseVersion"] = databaseVersion ? nlohmann::json(*databaseVersion) : nlohmann::json("Unknown");
        j["appVersion"] = appVersion ? nlohmann::json(toString(*appVersion)) : nlohmann::json("Unknown");
        j["path"] = path();
        return j.dump(2);
    } catch (const std::exception& error) {
        catalogKitLogger()->error("error converting to json: {}", error.what());
        return std::nullopt;
    }
}

} // namespace CatalogKit
