#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Core/ColorProfiles/CoreColorProfile.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/JSON.h"

namespace MediaIO {

// One kind of image file a representation's image can come from.
enum class AvailablePreviewType {
    quilloPreview,
    fullSizedPreview,
    fullpreview,
    pyramidPreview,
    originalMasterNotAjusted,
    originalMasterAdjusted,
    quilloThumbnail
};

enum class RawDecodingPolicy { cannotDecodeRaw, preferEvenSmallerEmbeddedPreview, maximizeSize };

std::string description(AvailablePreviewType type);
std::string description(RawDecodingPolicy policy);
std::string caseName(AvailablePreviewType type);
std::string caseName(RawDecodingPolicy policy);

// {"caseName":{}}. Decoding takes the one key that names a case and ignores
// the others; none or several fail with "Invalid number of keys found,
// expected one.".
void to_json(Platform::JSON& j, AvailablePreviewType type);
void from_json(const Platform::JSON& j, AvailablePreviewType& type);
void to_json(Platform::JSON& j, RawDecodingPolicy policy);
void from_json(const Platform::JSON& j, RawDecodingPolicy& policy);

// The audit of one representation's image files. Stored inside export
// commands and jobs as JSON.
struct AvailablePreviewQuality {
    std::vector<AvailablePreviewType> availableTypes;
    bool isMasterOnline = false;
    RawDecodingPolicy rawDecodingPolicy = RawDecodingPolicy::maximizeSize;
    bool isPreviewOnline = false;
    std::optional<std::string> previewPath;
    std::optional<std::string> phAssetIdentifier;
    std::optional<Platform::Data> pyramidImage;
    std::optional<std::int64_t> previewMaxDimension;
    std::optional<Core::CoreColorProfile> colorProfile;
    std::optional<std::string> masterPath;
    std::optional<std::int64_t> masterDimension;
    std::optional<std::string> quilloPreviewPath;
    std::optional<std::int64_t> quilloPreviewDimension;

    bool has(AvailablePreviewType type) const;
    // The largest long side the files can give: an unadjusted master's size
    // first, else the larger of the preview's and the own image's.
    std::optional<std::int64_t> maxAvailableLongDimension() const;
    // The one-line audit text.
    std::string description() const;

    friend bool operator==(const AvailablePreviewQuality&, const AvailablePreviewQuality&) = default;
};

// The bytes of pyramidImage are base64 text.
void to_json(Platform::JSON& j, const AvailablePreviewQuality& q);
void from_json(const Platform::JSON& j, AvailablePreviewQuality& q);

} // namespace MediaIO
