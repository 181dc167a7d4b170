#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Records/Record.h"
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

    // Who produced the analysis: the companion application or a sidecar file.
    struct SourceOfTruth {
        static constexpr const char* api = "api";
        static constexpr const char* xmp = "xmp";
    };

    static constexpr const char* databaseTableName = "zelmo_link";
    static std::vector<std::string> databasePrimaryKey() { return {"representation_uuid"}; }
    static auto databaseColumns() {
        using CorePersistence::column;
        using L = ZelmoPhotoLink;
        return std::tuple{column("representation_uuid", &L::representationUuid),
                          column("install_id", &L::installId),
                          column("photo_id", &L::photoId),
                          column("link_quality", &L::linkQuality),
                          column("linked_at", &L::linkedAt),
                          column("rev", &L::rev),
                          column("frame_basis", &L::frameBasis),
                          column("frame_edited", &L::frameEdited),
                          column("frame_crop", &L::frameCrop),
                          column("frame_rotation", &L::frameRotation),
                          column("render_sig", &L::renderSignature),
                          column("render_sig_kind", &L::renderSignatureKind),
                          column("analyzed_at", &L::analyzedAt),
                          column("source_of_truth", &L::sourceOfTruth)};
    }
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

    static constexpr const char* databaseTableName = "zelmo_detection";
    static std::vector<std::string> databasePrimaryKey() { return {"representation_uuid", "detection_id"}; }
    static auto databaseColumns() {
        using CorePersistence::column;
        using D = ZelmoDetection;
        return std::tuple{column("representation_uuid", &D::representationUuid),
                          column("detection_id", &D::detectionId),
                          column("status", &D::status),
                          column("bbox_x", &D::boxX),
                          column("bbox_y", &D::boxY),
                          column("bbox_w", &D::boxWidth),
                          column("bbox_h", &D::boxHeight),
                          column("det_conf", &D::detectionConfidence),
                          column("focus_label", &D::focusLabel),
                          column("focus_score", &D::focusScore),
                          column("aesthetics", &D::aesthetics),
                          column("best_sci_name", &D::bestScientificName),
                          column("best_conf", &D::bestConfidence),
                          column("locked", &D::locked)};
    }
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
