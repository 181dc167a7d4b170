#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json_fwd.hpp>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/ThumbnailState/ThumbnailComputationStatuses.h"

namespace Persistence {

// Where a representation's thumbnails are and what they look like: the
// representation row with its source's internal uuid. No table of its own.
struct RepresentationThumbnail {
    std::int64_t id = 0;
    std::int64_t sourceId = 0;
    std::string sourceUuid;
    std::string internalUuid;
    ThumbnailComputationStatusSet thumbnailComputationStatus;
    std::optional<std::string> thumbnailFingerPrint;
    std::optional<double> pixelWidth;
    std::optional<double> pixelHeight;

    static constexpr const char* databaseTableName = "representation";
    static auto databaseColumns() {
        using CorePersistence::column;
        using R = RepresentationThumbnail;
        return std::tuple{column("id", &R::id),
                          column("sourceId", &R::sourceId),
                          column("sourceUuid", &R::sourceUuid),
                          column("internalUuid", &R::internalUuid),
                          column("thumbnailComputationStatus", &R::thumbnailComputationStatus),
                          column("thumbnailFingerPrint", &R::thumbnailFingerPrint),
                          column("pixelWidth", &R::pixelWidth),
                          column("pixelHeight", &R::pixelHeight)};
    }

    Core::ThumbnailFormat thumbnailFormat() const { return thumbnailComputationStatus.thumbnailFormat(); }

    // The representation with that internal uuid, joined to its source; none
    // when there is no such representation or it has no source.
    static std::optional<RepresentationThumbnail> fetch(CorePersistence::Database& db,
                                                        const std::string& internalUuid);

    friend bool operator==(const RepresentationThumbnail&, const RepresentationThumbnail&) = default;
};

void to_json(nlohmann::json& j, const RepresentationThumbnail& t);
void from_json(const nlohmann::json& j, RepresentationThumbnail& t);

} // namespace Persistence
