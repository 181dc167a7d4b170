/*
 * Gives typed, read-only access to an image's JSON property dictionary. Small lookup helpers check
 * a key's type and return an empty optional for a missing or unsuitable value, so callers need not
 * handle JSON type errors. Each format view wraps one nested dictionary and reads through the same
 * helpers. The methods of ImageProperties at the end combine the views, trying several places in a
 * fixed order for orientation, loop count and frame delay. Nothing is cached: each call looks the
 * value up again.
 */
#include "Core/ImageIO/ImageProperties.h"

#include <cmath>

namespace Core {
namespace ImagePropertyValue {

// The returned pointer points into d, so it is good only while d lives and is not modified. A d
// that is not an object counts as having no keys.
static const nlohmann::json* find(const nlohmann::json& d, const char* key) {
    if (!d.is_object())
        return nullptr;
    auto it = d.find(key);
    return it == d.end() ? nullptr : &*it;
}

// Accepts whole numbers however they are stored: 3 and 3.0 both give 3, while 2.5, "3" and true
// give nothing.
std::optional<std::int64_t> integer(const nlohmann::json& d, const char* key) {
    auto v = find(d, key);
    if (!v || v->is_boolean() || !v->is_number())
        return std::nullopt;
    if (v->is_number_integer()) {
        // Unsigned values above INT64_MAX would turn negative in the conversion below, so they are
        // refused.
        if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return std::nullopt;
        return v->get<std::int64_t>();
    }
    double x = v->get<double>();
    // The limit lies just under 2^63, about 9.22e18, because casting a double beyond the range of
    // int64 is undefined. NaN and infinities are refused for the same reason.
    if (!std::isfinite(x) || std::trunc(x) != x || std::fabs(x) > 9.0e18)
        return std::nullopt;
    return static_cast<std::int64_t>(x);
}

// Takes integers as well as floating values, and fractions are kept.
std::optional<double> number(const nlohmann::json& d, const char* key) {
    auto v = find(d, key);
    if (!v || v->is_boolean() || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

// Besides JSON booleans, the numbers 0 and 1 count as false and true. Anything else, such as 2 or
// "true", is unknown rather than true.
std::optional<bool> flag(const nlohmann::json& d, const char* key) {
    auto v = find(d, key);
    if (!v)
        return std::nullopt;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_number()) {
        double x = v->get<double>();
        if (x == 0)
            return false;
        if (x == 1)
            return true;
    }
    return std::nullopt;
}

// Numbers are not turned into text; only a JSON string is returned.
std::optional<std::string> text(const nlohmann::json& d, const char* key) {
    auto v = find(d, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

} // namespace ImagePropertyValue

using namespace ImagePropertyValue;
namespace K = ImagePropertyKey;

// Returns a copy of the nested dictionary, so the result does not depend on the parent staying
// alive. An empty object still counts as present; a value of another type does not.
static std::optional<nlohmann::json> group(const nlohmann::json& d, const char* key) {
    if (!d.is_object())
        return std::nullopt;
    auto it = d.find(key);
    if (it == d.end() || !it->is_object())
        return std::nullopt;
    return *it;
}

// Treats zero, negative and NaN as missing. The delay lookups rely on this to move on to their
// next source when a stored delay is 0.
static std::optional<double> positive(std::optional<double> v) {
    if (v && *v > 0)
        return v;
    return std::nullopt;
}

ImageProperties ImageProperties::withOrientation(int orientation) {
    // The inner braces form a key and value pair, so this builds an object with one entry.
    // orientation() finds it at its first lookup; the number is not range-checked here.
    return ImageProperties(nlohmann::json{{K::Orientation, orientation}});
}

std::optional<std::int64_t> ImageProperties::EXIFProperties::lightSource() const {
    return integer(rawValue, K::ExifLightSource);
}
std::optional<std::int64_t> ImageProperties::EXIFProperties::whiteBalance() const {
    return integer(rawValue, K::ExifWhiteBalance);
}
// Hands out the raw JSON without a type check. A key stored as null returns a JSON null, which
// differs from the empty optional for a missing key.
std::optional<nlohmann::json> ImageProperties::EXIFProperties::value(const std::string& key) const {
    if (!rawValue.is_object())
        return std::nullopt;
    auto it = rawValue.find(key);
    if (it == rawValue.end())
        return std::nullopt;
    return *it;
}

// Only a missing or non-integer count becomes 1; a stored 0 is returned as 0.
std::int64_t ImageProperties::GIFProperties::loopCount() const {
    return integer(rawValue, K::GIFLoopCount).value_or(1);
}
std::optional<double> ImageProperties::GIFProperties::clampedDelayTime() const {
    return positive(number(rawValue, K::GIFDelayTime));
}
std::optional<double> ImageProperties::GIFProperties::unclampedDelayTime() const {
    return positive(number(rawValue, K::GIFUnclampedDelayTime));
}
bool ImageProperties::GIFProperties::hasGlobalColorMap() const {
    return flag(rawValue, K::GIFHasGlobalColorMap).value_or(false);
}
// The unclamped delay is preferred because it is the file's own timing. With 0.01 unclamped and
// 0.1 clamped the result is 0.01; with 0 unclamped it is 0.1.
std::optional<double> ImageProperties::GIFProperties::delayTime() const {
    if (auto u = unclampedDelayTime())
        return u;
    return clampedDelayTime();
}

std::optional<std::int64_t> ImageProperties::IPTCProperties::imageOrientation() const {
    return integer(rawValue, K::IPTCImageOrientation);
}
std::optional<std::int64_t> ImageProperties::IPTCProperties::starRating() const {
    return integer(rawValue, K::IPTCStarRating);
}

// Densities are not passed through positive, so a stored 0 is returned as 0.
std::optional<double> ImageProperties::JPEGProperties::xDensity() const {
    return number(rawValue, K::JFIFXDensity);
}
std::optional<double> ImageProperties::JPEGProperties::yDensity() const {
    return number(rawValue, K::JFIFYDensity);
}
// Looks inside the JFIF dictionary only. ImageProperties::orientation() does not consult this
// value.
std::optional<std::int64_t> ImageProperties::JPEGProperties::orientation() const {
    return integer(rawValue, K::Orientation);
}

// Uses the same default as the GIF view: 1 when no count is stored.
std::int64_t ImageProperties::PNGProperties::loopCount() const {
    return integer(rawValue, K::APNGLoopCount).value_or(1);
}
std::optional<double> ImageProperties::PNGProperties::clampedDelayTime() const {
    return positive(number(rawValue, K::APNGDelayTime));
}
std::optional<double> ImageProperties::PNGProperties::unclampedDelayTime() const {
    return positive(number(rawValue, K::APNGUnclampedDelayTime));
}
// Same order as for GIF, unclamped first; a delay of 0 is skipped.
std::optional<double> ImageProperties::PNGProperties::delayTime() const {
    if (auto u = unclampedDelayTime())
        return u;
    return clampedDelayTime();
}

std::optional<std::int64_t> ImageProperties::TIFFProperties::orientation() const {
    return integer(rawValue, K::TIFFOrientation);
}
// Resolutions must be whole: 300.0 gives 300, but 300.5 gives nothing rather than a rounded value.
std::optional<std::int64_t> ImageProperties::TIFFProperties::xResolution() const {
    return integer(rawValue, K::TIFFXResolution);
}
std::optional<std::int64_t> ImageProperties::TIFFProperties::yResolution() const {
    return integer(rawValue, K::TIFFYResolution);
}

std::optional<ImageProperties::EXIFProperties> ImageProperties::exif() const {
    if (auto g = group(rawValue, K::ExifDictionary))
        return EXIFProperties{*g};
    return std::nullopt;
}
std::optional<ImageProperties::GIFProperties> ImageProperties::gif() const {
    if (auto g = group(rawValue, K::GIFDictionary))
        return GIFProperties{*g};
    return std::nullopt;
}
std::optional<ImageProperties::IPTCProperties> ImageProperties::iptc() const {
    if (auto g = group(rawValue, K::IPTCDictionary))
        return IPTCProperties{*g};
    return std::nullopt;
}
std::optional<ImageProperties::JPEGProperties> ImageProperties::jpeg() const {
    if (auto g = group(rawValue, K::JFIFDictionary))
        return JPEGProperties{*g};
    return std::nullopt;
}
// An empty PNG dictionary still yields a view, whose loop count is 1 and whose delays are missing.
std::optional<ImageProperties::PNGProperties> ImageProperties::png() const {
    if (auto g = group(rawValue, K::PNGDictionary))
        return PNGProperties{*g};
    return std::nullopt;
}
std::optional<ImageProperties::TIFFProperties> ImageProperties::tiff() const {
    if (auto g = group(rawValue, K::TIFFDictionary))
        return TIFFProperties{*g};
    return std::nullopt;
}

std::optional<std::int64_t> ImageProperties::fileSize() const {
    return integer(rawValue, K::FileSize);
}
std::optional<double> ImageProperties::pixelWidth() const {
    return number(rawValue, K::PixelWidth);
}
std::optional<double> ImageProperties::pixelHeight() const {
    return number(rawValue, K::PixelHeight);
}
std::optional<std::string> ImageProperties::profileName() const {
    return text(rawValue, K::ProfileName);
}
std::optional<std::string> ImageProperties::colorModel() const {
    return text(rawValue, K::ColorModel);
}

// The top-level value wins, then TIFF, then IPTC, and 1 means upright when none has an integer. An
// unusable value falls through to the next place, but an integer outside 1 to 8 is returned as it
// is.
int ImageProperties::orientation() const {
    if (auto o = integer(rawValue, K::Orientation))
        return int(*o);
    if (auto t = tiff())
        if (auto o = t->orientation())
            return int(*o);
    if (auto i = iptc())
        if (auto o = i->imageOrientation())
            return int(*o);
    return 1;
}

std::optional<ImageProperties::PixelSize> ImageProperties::orientedPixelSize() const {
    auto w = pixelWidth(), h = pixelHeight();
    // Both sides are needed; one alone gives no size.
    if (!w || !h)
        return std::nullopt;
    int o = orientation();
    // Orientations 5 to 8 include a quarter turn, so width and height trade places: 4000 by 3000
    // with orientation 6 gives 3000 by 4000. Any other value keeps the stored order.
    if (o >= 5 && o <= 8)
        return PixelSize{*h, *w};
    return PixelSize{*w, *h};
}

// A GIF dictionary settles the answer even without a stored count, giving 1; PNG is then not
// asked.
std::int64_t ImageProperties::loopCount() const {
    if (auto g = gif())
        return g->loopCount();
    if (auto p = png())
        return p->loopCount();
    return 1;
}

// Unlike loopCount, a GIF dictionary without a usable delay does not end the search, and PNG is
// tried next.
std::optional<double> ImageProperties::clampedDelayTime() const {
    if (auto g = gif())
        if (auto v = g->clampedDelayTime())
            return v;
    if (auto p = png())
        return p->clampedDelayTime();
    return std::nullopt;
}

std::optional<double> ImageProperties::unclampedDelayTime() const {
    if (auto g = gif())
        if (auto v = g->unclampedDelayTime())
            return v;
    if (auto p = png())
        return p->unclampedDelayTime();
    return std::nullopt;
}

// Both GIF delays are tried before either PNG delay. With GIF unclamped 0, GIF clamped 0.1 and PNG
// unclamped 0.05, the result is 0.1. Calling unclampedDelayTime() and then clampedDelayTime() here
// would give 0.05 instead.
std::optional<double> ImageProperties::delayTime() const {
    if (auto g = gif()) {
        if (auto v = g->unclampedDelayTime())
            return v;
        if (auto v = g->clampedDelayTime())
            return v;
    }
    if (auto p = png()) {
        if (auto v = p->unclampedDelayTime())
            return v;
        if (auto v = p->clampedDelayTime())
            return v;
    }
    return std::nullopt;
}

} // namespace Core
