#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Core {

// Square edge lengths of thumbnails, in pixels; ordered by that value.
enum class ThumbnailsSize { tiny, mini, small, medium, mediumLarge, large, huge };

namespace ThumbnailsSizes {
double rawValue(ThumbnailsSize size);
std::optional<ThumbnailsSize> fromRawValue(double pixels);
// Ascending, tiny to huge.
const std::vector<ThumbnailsSize>& allCases();
// Descending, huge to tiny.
const std::vector<ThumbnailsSize>& allCasesDescending();
const char* codingKey(ThumbnailsSize size);
// The largest size whose edge is at most the longer side; tiny below 32.
ThumbnailsSize largestNotExceeding(double width, double height);
} // namespace ThumbnailsSizes

// Edge lengths of high-resolution previews, in pixels.
enum class PreviewsSize { tiny, mini, small, large };

namespace PreviewsSizes {
double rawValue(PreviewsSize size);
std::optional<PreviewsSize> fromRawValue(double pixels);
} // namespace PreviewsSizes

enum class ThumbnailFormat { JPEG, PNG, HEIC };

namespace ThumbnailFormats {
const char* fileExtension(ThumbnailFormat format);
const char* codingKey(ThumbnailFormat format);
} // namespace ThumbnailFormats

// Sizes compare by their pixel value, which is the declaration order.
inline bool operator<(ThumbnailsSize a, ThumbnailsSize b) {
    return ThumbnailsSizes::rawValue(a) < ThumbnailsSizes::rawValue(b);
}

// JSON form: an object with exactly one member named after the case whose
// value is an object ({"mediumLarge":{}}). Decoding anything else throws
// nlohmann::json::type_error "Invalid number of keys found, expected one.".
void to_json(nlohmann::json& j, ThumbnailsSize size);
void from_json(const nlohmann::json& j, ThumbnailsSize& size);
void to_json(nlohmann::json& j, ThumbnailFormat format);
void from_json(const nlohmann::json& j, ThumbnailFormat& format);

} // namespace Core
