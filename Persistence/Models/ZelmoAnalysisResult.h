#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Date.h"

namespace Persistence {

// A representation linked to one photo of the companion application.
struct ZelmoPhotoLink {
    std::string representationUuid;
    std::string installId;
    std::string photoId;
    std::string linkQuality;
    Platform::Date linkedAt{};
    std::optional<std::int64_t> rev;
    std::optional<std::string> frameBasis;
    std::optional<bool> frameEdited;
    std::optional<std::string> frameCrop;
    std::optional<std::int64_t> frameRotation;
    std::optional<std::string> renderSignature;
    std::optional<std::string> renderSignatureKind;
    std::optional<Platform::Date> analyzedAt;
    std::string sourceOfTruth;
    bool operator==(const ZelmoPhotoLink&) const = default;
    std::size_t hash() const;
};

// One detection the companion application returned for a photo.
struct ZelmoDetection {
    std::string representationUuid;
    std::string detectionId;
    std::string status;
    std::optional<double> boxX, boxY, boxWidth, boxHeight;
    std::optional<double> detectionConfidence;
    std::optional<std::string> focusLabel;
    std::optional<double> focusScore;
    std::optional<double> aesthetics;
    std::optional<std::string> bestScientificName;
    std::optional<double> bestConfidence;
    bool locked = false;
    bool operator==(const ZelmoDetection&) const = default;
    std::size_t hash() const;
};

// The companion application's analysis of one photo: its link and its detections in order.
struct ZelmoAnalysisResult {
    ZelmoPhotoLink link;
    std::vector<ZelmoDetection> detections;
    bool operator==(const ZelmoAnalysisResult&) const = default;
    std::size_t hash() const;
};

} // namespace Persistence

template <> struct std::hash<Persistence::ZelmoAnalysisResult> {
    std::size_t operator()(const Persistence::ZelmoAnalysisResult& r) const noexcept { return r.hash(); }
};
