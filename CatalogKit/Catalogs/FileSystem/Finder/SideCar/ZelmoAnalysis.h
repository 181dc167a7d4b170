#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarDefinition.h"

namespace TavikXMPKit {
class XMPFile;
}

namespace CatalogKit {

// What the species-identification companion found in a photo, as it wrote it
// into the photo's XMP. Read only.
struct ZelmoAnalysis {
    struct Area {
        double x = 0, y = 0, w = 0, h = 0;
        friend bool operator==(const Area&, const Area&) = default;
    };
    struct Status {
        std::string rawValue;
        static Status validated() { return {"validated"}; }
        static Status bestMatch() { return {"bestMatch"}; }
        static Status rejected() { return {"rejected"}; }
        friend bool operator==(const Status&, const Status&) = default;
    };
    struct Taxon {
        std::optional<std::string> scientificName, rank;
        std::map<std::string, std::string> vernacularNames;
        std::optional<std::string> kingdom, phylum, taxonClass, order, family, genus, specificEpithet, taxonId;
        std::vector<std::string> externalIds;
        std::optional<double> confidence;
        // "x-default", else the smallest language tag.
        std::optional<std::string> displayVernacularName() const;
        friend bool operator==(const Taxon&, const Taxon&) = default;
    };
    struct Detection {
        std::optional<std::string> detectionId;
        std::optional<Status> status;
        std::optional<Area> area;
        std::optional<double> detectionConfidence, focusScore;
        std::optional<std::string> focusLabel;
        std::optional<double> aesthetics;
        std::vector<Taxon> taxa;
        friend bool operator==(const Detection&, const Detection&) = default;
    };

    std::optional<std::string> schemaVersion, appVersion, photoId, installId, detectorModel, speciesModel,
        analysisDate, areaFrame;
    std::optional<std::int64_t> detectionCount, writtenCount;
    std::optional<std::string> speciesSummary, commonNameSummary;
    std::vector<Detection> detections;

    bool isPartiallyWritten() const { return detectionCount && writtenCount && *writtenCount < *detectionCount; }
    friend bool operator==(const ZelmoAnalysis&, const ZelmoAnalysis&) = default;

    // The companion's namespace; settable, since the companion publishes it.
    static std::string& namespaceURI();
    static constexpr const char* darwinCoreURI = "http://rs.tdwg.org/dwc/terms/";
    // Nothing without an "Analysis" struct.
    static std::optional<ZelmoAnalysis> make(const TavikXMPKit::XMPFile& xmp);
};

void to_json(nlohmann::json& j, const ZelmoAnalysis& value);
void from_json(const nlohmann::json& j, ZelmoAnalysis& value);

// The analysis of a sidecar version: from an XMP sidecar itself, or from the
// master XMP of an application sidecar's master version.
std::optional<ZelmoAnalysis> zelmoAnalysis(const SideCarVersion& version);

} // namespace CatalogKit
