/*
 * Gives typed access to an image's property dictionary, which is held as JSON. ImageProperties
 * wraps the whole dictionary, and its nested structs wrap the per-format dictionaries. Each struct
 * has its own rawValue by value, so a nested view is independent of the object it came from and
 * edits to it do not flow back. Entries that may be missing come back as empty optionals, while
 * the accessors with plain return types always produce an answer.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace Core {

// Property keys as the platform spells them.
namespace ImagePropertyKey {
// Lookups by key are exact and case-sensitive, so these strings must keep their spelling,
// including the braces below.
inline constexpr const char* FileSize = "FileSize";
inline constexpr const char* PixelWidth = "PixelWidth";
inline constexpr const char* PixelHeight = "PixelHeight";
inline constexpr const char* Depth = "Depth";
inline constexpr const char* HasAlpha = "HasAlpha";
inline constexpr const char* DPIWidth = "DPIWidth";
inline constexpr const char* DPIHeight = "DPIHeight";
inline constexpr const char* Orientation = "Orientation";
inline constexpr const char* ProfileName = "ProfileName";
inline constexpr const char* ColorModel = "ColorModel";
// The braced keys name nested dictionaries inside the top-level one. The keys after them are meant
// for use within those dictionaries, not at the top level.
inline constexpr const char* ExifDictionary = "{Exif}";
inline constexpr const char* GIFDictionary = "{GIF}";
inline constexpr const char* IPTCDictionary = "{IPTC}";
inline constexpr const char* JFIFDictionary = "{JFIF}";
inline constexpr const char* PNGDictionary = "{PNG}";
inline constexpr const char* TIFFDictionary = "{TIFF}";
inline constexpr const char* ExifLightSource = "LightSource";
inline constexpr const char* ExifWhiteBalance = "WhiteBalance";
inline constexpr const char* GIFLoopCount = "LoopCount";
inline constexpr const char* GIFDelayTime = "DelayTime";
inline constexpr const char* GIFUnclampedDelayTime = "UnclampedDelayTime";
inline constexpr const char* GIFHasGlobalColorMap = "HasGlobalColorMap";
inline constexpr const char* IPTCImageOrientation = "ImageOrientation";
inline constexpr const char* IPTCStarRating = "StarRating";
inline constexpr const char* JFIFXDensity = "XDensity";
inline constexpr const char* JFIFYDensity = "YDensity";
// Same strings as the GIF keys above; only the enclosing dictionary tells the two apart.
inline constexpr const char* APNGLoopCount = "LoopCount";
inline constexpr const char* APNGDelayTime = "DelayTime";
inline constexpr const char* APNGUnclampedDelayTime = "UnclampedDelayTime";
// Equal to the top-level Orientation key, so which value is read depends on the dictionary passed
// in.
inline constexpr const char* TIFFOrientation = "Orientation";
inline constexpr const char* TIFFXResolution = "XResolution";
inline constexpr const char* TIFFYResolution = "YResolution";
} // namespace ImagePropertyKey

namespace ImagePropertyValue {
// A whole number (also a whole floating-point value), else none.
std::optional<std::int64_t> integer(const nlohmann::json& dictionary, const char* key);
std::optional<double> number(const nlohmann::json& dictionary, const char* key);
std::optional<bool> flag(const nlohmann::json& dictionary, const char* key);
std::optional<std::string> text(const nlohmann::json& dictionary, const char* key);
} // namespace ImagePropertyValue

// The typed view of an image's property dictionary, kept as received.
class ImageProperties {
public:
    struct EXIFProperties {
        nlohmann::json rawValue;
        std::optional<std::int64_t> lightSource() const;
        std::optional<std::int64_t> whiteBalance() const;
        // Hands back a JSON copy, so changing the result leaves rawValue as it was.
        std::optional<nlohmann::json> value(const std::string& forKey) const;
    };
    struct GIFProperties {
        nlohmann::json rawValue;
        // A plain integer: the result has no separate state for a missing entry, unlike the delay
        // times below.
        std::int64_t loopCount() const;
        std::optional<double> clampedDelayTime() const;
        std::optional<double> unclampedDelayTime() const;
        bool hasGlobalColorMap() const;
        std::optional<double> delayTime() const;
    };
    struct IPTCProperties {
        nlohmann::json rawValue;
        std::optional<std::int64_t> imageOrientation() const;
        std::optional<std::int64_t> starRating() const;
    };
    struct JPEGProperties {
        nlohmann::json rawValue;
        std::optional<double> xDensity() const;
        std::optional<double> yDensity() const;
        std::optional<std::int64_t> orientation() const;
    };
    struct PNGProperties {
        nlohmann::json rawValue;
        std::int64_t loopCount() const;
        std::optional<double> clampedDelayTime() const;
        std::optional<double> unclampedDelayTime() const;
        std::optional<double> delayTime() const;
    };
    struct TIFFProperties {
        nlohmann::json rawValue;
        std::optional<std::int64_t> orientation() const;
        // Whole numbers by type, so a resolution such as 72.5 cannot be returned as it is. The
        // JFIF densities are doubles and can carry it.
        std::optional<std::int64_t> xResolution() const;
        std::optional<std::int64_t> yResolution() const;
    };

    // Starts as an empty object because a default-constructed nlohmann::json is null, and calling
    // value() on null throws.
    ImageProperties() : rawValue(nlohmann::json::object()) {}
    // Stores raw without checking its kind. ImageSource::properties tests is_object() before it
    // calls this, and other callers need to do the same.
    explicit ImageProperties(nlohmann::json raw) : rawValue(std::move(raw)) {}
    // Exactly one entry: the orientation.
    static ImageProperties withOrientation(int orientation);

    // Public and mutable. A nested view taken earlier keeps its own JSON and does not see later
    // changes made here.
    nlohmann::json rawValue;

    std::optional<EXIFProperties> exif() const;
    std::optional<GIFProperties> gif() const;
    std::optional<IPTCProperties> iptc() const;
    std::optional<JPEGProperties> jpeg() const;
    std::optional<PNGProperties> png() const;
    std::optional<TIFFProperties> tiff() const;

    std::optional<std::int64_t> fileSize() const;
    std::optional<double> pixelWidth() const;
    std::optional<double> pixelHeight() const;
    std::optional<std::string> profileName() const;
    std::optional<std::string> colorModel() const;

    // Not optional, so it can go straight to CGImage::byFixingOrientation, which returns the image
    // unchanged for 1 and for numbers outside 2 to 8.
    int orientation() const;
    // Equality compares the doubles exactly, with no tolerance.
    struct PixelSize {
        double width, height;
        friend bool operator==(const PixelSize&, const PixelSize&) = default;
    };
    std::optional<PixelSize> orientedPixelSize() const;
    std::int64_t loopCount() const;
    std::optional<double> clampedDelayTime() const;
    std::optional<double> unclampedDelayTime() const;
    std::optional<double> delayTime() const;
};

} // namespace Core
