#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

// A representation linked to one photo of the companion application.
struct ZelmoPhotoLink {
    // How the link was established.
    enum class Quality { exact, strong, probable, userConfirmed, masterOnly };
    static const std::array<Quality, 5>& allQualities();
    static std::string toString(Quality quality);
    static std::optional<Quality> qualityFromString(std::string_view text);
    // Which channel the results come from.
    enum class SourceOfTruth { api, xmp };
    static std::string toString(SourceOfTruth source);
    static std::optional<SourceOfTruth> sourceOfTruthFromString(std::string_view text);

    std::string representationUuid;
    std::string installId;
    std::string photoId;
    Quality linkQuality = Quality::exact;
    Platform::Date linkedAt{};
    std::optional<std::int64_t> rev;
    std::optional<std::string> frameBasis;
    std::optional<bool> frameEdited;
    std::optional<std::string> frameCrop;
    std::optional<std::int64_t> frameRotation;
    std::optional<std::string> renderSignature;
    std::optional<std::string> renderSignatureKind;
    std::optional<Platform::Date> analyzedAt;
    SourceOfTruth sourceOfTruth = SourceOfTruth::api;

    struct Columns {
        static constexpr const char* representationUuid = "representation_uuid";
        static constexpr const char* installId = "install_id";
        static constexpr const char* photoId = "photo_id";
        static constexpr const char* rev = "rev";
        static constexpr const char* sourceOfTruth = "source_of_truth";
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
    // The review states the application writes; stored as free text.
    enum class Status { toReview, validated, overridden, rejected };
    static const std::array<Status, 4>& allStatuses();
    static std::string toString(Status status);
    static std::optional<Status> statusFromString(std::string_view text);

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

    // Every optional value absent, not locked.
    static ZelmoDetection make(std::string representationUuid, std::string detectionId, Status status) {
        ZelmoDetection d;
        d.representationUuid = std::move(representationUuid);
        d.detectionId = std::move(detectionId);
        d.status = toString(status);
        return d;
    }
    // None when the stored text is no status.
    std::optional<Status> statusValue() const { return statusFromString(status); }

    struct Columns {
        static constexpr const char* representationUuid = "representation_uuid";
        static constexpr const char* detectionId = "detection_id";
        static constexpr const char* status = "status";
        static constexpr const char* bestScientificName = "best_sci_name";
    };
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

template <>
struct CorePersistence::DatabaseValueConvertible<Persistence::ZelmoPhotoLink::Quality>
    : CorePersistence::TextEnumConvertible<Persistence::ZelmoPhotoLink::Quality, Persistence::ZelmoPhotoLink::toString,
                                           Persistence::ZelmoPhotoLink::qualityFromString> {};
template <>
struct CorePersistence::DatabaseValueConvertible<Persistence::ZelmoPhotoLink::SourceOfTruth>
    : CorePersistence::TextEnumConvertible<Persistence::ZelmoPhotoLink::SourceOfTruth,
                                           Persistence::ZelmoPhotoLink::toString,
                                           Persistence::ZelmoPhotoLink::sourceOfTruthFromString> {};

template <> struct std::hash<Persistence::ZelmoPhotoLink> {
    std::size_t operator()(const Persistence::ZelmoPhotoLink& l) const noexcept { return l.hash(); }
};
template <> struct std::hash<Persistence::ZelmoDetection> {
    std::size_t operator()(const Persistence::ZelmoDetection& d) const noexcept { return d.hash(); }
};
template <> struct std::hash<Persistence::ZelmoAnalysisResult> {
    std::size_t operator()(const Persistence::ZelmoAnalysisResult& r) const noexcept { return r.hash(); }
};
