#include "Persistence/Models/ZelmoAnalysisResult.h"

#include <array>
#include <functional>
#include <utility>

namespace Persistence {

namespace {
struct Hasher {
    std::size_t seed = 0;
    template <typename T> Hasher& operator<<(const T& value) {
        seed ^= std::hash<T>()(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return *this;
    }
    template <typename T> Hasher& operator<<(const std::optional<T>& value) {
        *this << value.has_value();
        if (value)
            *this << *value;
        return *this;
    }
    Hasher& operator<<(const Platform::Date& d) {
        return *this << static_cast<long long>(d.time_since_epoch().count());
    }
};
} // namespace

namespace {
constexpr std::array<std::pair<ZelmoPhotoLink::Quality, const char*>, 5> qualities{{
    {ZelmoPhotoLink::Quality::exact, "exact"},
    {ZelmoPhotoLink::Quality::strong, "strong"},
    {ZelmoPhotoLink::Quality::probable, "probable"},
    {ZelmoPhotoLink::Quality::userConfirmed, "user_confirmed"},
    {ZelmoPhotoLink::Quality::masterOnly, "master_only"},
}};
constexpr std::array<std::pair<ZelmoDetection::Status, const char*>, 4> statuses{{
    {ZelmoDetection::Status::toReview, "to_review"},
    {ZelmoDetection::Status::validated, "validated"},
    {ZelmoDetection::Status::overridden, "overridden"},
    {ZelmoDetection::Status::rejected, "rejected"},
}};
template <typename E, std::size_t N>
std::string rawOf(const std::array<std::pair<E, const char*>, N>& table, E value) {
    for (const auto& [e, raw] : table)
        if (e == value)
            return raw;
    return {};
}
template <typename E, std::size_t N>
std::optional<E> caseOf(const std::array<std::pair<E, const char*>, N>& table, std::string_view text) {
    for (const auto& [e, raw] : table)
        if (text == raw)
            return e;
    return std::nullopt;
}
} // namespace

const std::array<ZelmoPhotoLink::Quality, 5>& ZelmoPhotoLink::allQualities() {
    static const std::array<Quality, 5> cases{Quality::exact, Quality::strong, Quality::probable,
                                              Quality::userConfirmed, Quality::masterOnly};
    return cases;
}

std::string ZelmoPhotoLink::toString(Quality quality) {
    return rawOf(qualities, quality);
}

std::optional<ZelmoPhotoLink::Quality> ZelmoPhotoLink::qualityFromString(std::string_view text) {
    return caseOf(qualities, text);
}

std::string ZelmoPhotoLink::toString(SourceOfTruth source) {
    return source == SourceOfTruth::api ? "api" : "xmp";
}

std::optional<ZelmoPhotoLink::SourceOfTruth> ZelmoPhotoLink::sourceOfTruthFromString(std::string_view text) {
    if (text == "api")
        return SourceOfTruth::api;
    if (text == "xmp")
        return SourceOfTruth::xmp;
    return std::nullopt;
}

const std::array<ZelmoDetection::Status, 4>& ZelmoDetection::allStatuses() {
    static const std::array<Status, 4> cases{Status::toReview, Status::validated, Status::overridden,
                                             Status::rejected};
    return cases;
}

std::string ZelmoDetection::toString(Status status) {
    return rawOf(statuses, status);
}

std::optional<ZelmoDetection::Status> ZelmoDetection::statusFromString(std::string_view text) {
    return caseOf(statuses, text);
}

std::size_t ZelmoPhotoLink::hash() const {
    Hasher h;
    h << representationUuid << installId << photoId << toString(linkQuality) << linkedAt << rev << frameBasis
      << frameEdited << frameCrop << frameRotation << renderSignature << renderSignatureKind;
    h << analyzedAt.has_value();
    if (analyzedAt)
        h << *analyzedAt;
    h << toString(sourceOfTruth);
    return h.seed;
}

std::size_t ZelmoDetection::hash() const {
    Hasher h;
    h << representationUuid << detectionId << status << boxX << boxY << boxWidth << boxHeight
      << detectionConfidence << focusLabel << focusScore << aesthetics << bestScientificName << bestConfidence
      << locked;
    return h.seed;
}

std::size_t ZelmoAnalysisResult::hash() const {
    Hasher h;
    h << link.hash() << detections.size();
    for (const auto& d : detections)
        h << d.hash();
    return h.seed;
}

} // namespace Persistence
