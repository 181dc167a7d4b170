#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "Platform/Foundation/TimeZone.h"

namespace CatalogKit {

// The one volume a file-system reader reports, taken from its catalog volume
// as it was built: nothing is probed again here.
class FSFileVolume : public FileVolume {
public:
    explicit FSFileVolume(const CatalogVolume& catalogVolume)
        : uuid_(catalogVolume.volumeUUID()), isOnline_(catalogVolume.isOnline()),
          baseURL_(catalogVolume.volumeURL()) {}
    FSFileVolume(std::string uuid, bool isOnline, std::filesystem::path baseURL)
        : uuid_(std::move(uuid)), isOnline_(isOnline), baseURL_(std::move(baseURL)) {}

    std::string uuid() const override { return uuid_; }
    bool isOnline() const override { return isOnline_; }
    std::filesystem::path baseURL() const override { return baseURL_; }
    // "FSFileVolume\nuuid:…\nisOnline:true\nbaseURL:…".
    std::string description() const override;

private:
    std::string uuid_;
    bool isOnline_;
    std::filesystem::path baseURL_;
};

// The capture time zone of a folder video: its name, none for UTC and GMT offsets.
std::optional<std::string> finderCaptureDateTimeZoneIdentifier(const std::optional<Platform::TimeZone>& timezone);

} // namespace CatalogKit
