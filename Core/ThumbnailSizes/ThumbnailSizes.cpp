#include "Core/ThumbnailSizes/ThumbnailSizes.h"

#include <algorithm>

#include "Core/Coding/KeyedEnumCoding.h"

namespace Core {

namespace {
const std::vector<std::string>& thumbnailKeys() {
    static const std::vector<std::string> keys{"tiny",        "mini",  "small", "medium",
                                               "mediumLarge", "large", "huge"};
    return keys;
}
const std::vector<std::string>& formatKeys() {
    static const std::vector<std::string> keys{"JPEG", "PNG", "HEIC"};
    return keys;
}
class ValueNotObjectError : public std::runtime_error {
public:
    ValueNotObjectError()
        : std::runtime_error("Expected to decode a keyed object but found another kind of value.") {}
};
} // namespace

namespace ThumbnailsSizes {

double rawValue(ThumbnailsSize size) {
    switch (size) {
    case ThumbnailsSize::tiny:
        return 32;
    case ThumbnailsSize::mini:
        return 64;
    case ThumbnailsSize::small:
        return 128;
    case ThumbnailsSize::medium:
        return 256;
    case ThumbnailsSize::mediumLarge:
        return 512;
    case ThumbnailsSize::large:
        return 1024;
    case ThumbnailsSize::huge:
        return 2048;
    }
    return 0;
}

std::optional<ThumbnailsSize> fromRawValue(double pixels) {
    for (auto s : allCases())
        if (rawValue(s) == pixels)
            return s;
    return std::nullopt;
}

const std::vector<ThumbnailsSize>& allCases() {
    static const std::vector<ThumbnailsSize> all{
        ThumbnailsSize::tiny,        ThumbnailsSize::mini,  ThumbnailsSize::small, ThumbnailsSize::medium,
        ThumbnailsSize::mediumLarge, ThumbnailsSize::large, ThumbnailsSize::huge};
    return all;
}

const std::vector<ThumbnailsSize>& allCasesDescending() {
    static const std::vector<ThumbnailsSize> all(allCases().rbegin(), allCases().rend());
    return all;
}

const char* codingKey(ThumbnailsSize size) {
    return thumbnailKeys()[static_cast<std::size_t>(size)].c_str();
}

ThumbnailsSize largestNotExceeding(double width, double height) {
    const double m = std::max(width, height);
    for (auto s : allCasesDescending())
        if (rawValue(s) <= m)
            return s;
    return ThumbnailsSize::tiny;
}

} // namespace ThumbnailsSizes

namespace PreviewsSizes {

double rawValue(PreviewsSize size) {
    switch (size) {
    case PreviewsSize::tiny:
        return 120;
    case PreviewsSize::mini:
        return 240;
    case PreviewsSize::small:
        return 640;
    case PreviewsSize::large:
        return 1280;
    }
    return 0;
}

std::optional<PreviewsSize> fromRawValue(double pixels) {
    for (auto s : {PreviewsSize::tiny, PreviewsSize::mini, PreviewsSize::small, PreviewsSize::large})
        if (rawValue(s) == pixels)
            return s;
    return std::nullopt;
}

} // namespace PreviewsSizes

namespace ThumbnailFormats {

const char* fileExtension(ThumbnailFormat format) {
    switch (format) {
    case ThumbnailFormat::JPEG:
        return "jpg";
    case ThumbnailFormat::PNG:
        return "png";
    case ThumbnailFormat::HEIC:
        return "heic";
    }
    return "";
}

const char* codingKey(ThumbnailFormat format) {
    return formatKeys()[static_cast<std::size_t>(format)].c_str();
}

} // namespace ThumbnailFormats

void to_json(nlohmann::json& j, ThumbnailsSize size) {
    j = nlohmann::json::object();
    j[ThumbnailsSizes::codingKey(size)] = nlohmann::json::object();
}

void from_json(const nlohmann::json& j, ThumbnailsSize& size) {
    auto [index, value] = decodeSingleKey(j, thumbnailKeys());
    if (!value->is_object())
        throw ValueNotObjectError();
    size = static_cast<ThumbnailsSize>(index);
}

void to_json(nlohmann::json& j, ThumbnailFormat format) {
    j = nlohmann::json::object();
    j[ThumbnailFormats::codingKey(format)] = nlohmann::json::object();
}

void from_json(const nlohmann::json& j, ThumbnailFormat& format) {
    auto [index, value] = decodeSingleKey(j, formatKeys());
    if (!value->is_object())
        throw ValueNotObjectError();
    format = static_cast<ThumbnailFormat>(index);
}

} // namespace Core
