#include "Persistence/Models/ZelmoAnalysisResult.h"

#include <functional>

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

std::size_t ZelmoPhotoLink::hash() const {
    Hasher h;
    h << representationUuid << installId << photoId << linkQuality << linkedAt << rev << frameBasis
      << frameEdited << frameCrop << frameRotation << renderSignature << renderSignatureKind;
    h << analyzedAt.has_value();
    if (analyzedAt)
        h << *analyzedAt;
    h << sourceOfTruth;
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
