#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/QuilloError.h"

namespace Shared {

// An sRGB colour, components 0 to 1.
struct ThemeColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const ThemeColor&, const ThemeColor&) = default;
    // "#RRGGBB", fully opaque; none for other text.
    static std::optional<ThemeColor> fromHex(const std::string& text);
};

class ThemeColorError : public Platform::QuilloError {
public:
    explicit ThemeColorError(const std::string& name) : QuilloError("Missing theme colour " + name) {}
};

// The application's named colours. What a missing asset gives is fixed per
// colour: an error (the interface cannot be drawn without it), no colour, or
// a system fallback. The interface layer loads the asset catalogue.
class ThemeColors {
public:
    enum class WhenMissing { fail, none, fallback };
    struct Entry {
        WhenMissing whenMissing = WhenMissing::none;
        std::optional<ThemeColor> fallback;
    };

    static ThemeColors& shared();
    // The names the system reads and their missing-asset rule.
    static const std::map<std::string, Entry>& catalogue();

    void load(std::map<std::string, ThemeColor> assets);
    // Throws ThemeColorError for a missing colour whose rule is fail.
    std::optional<ThemeColor> color(const std::string& name) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, ThemeColor> assets_;
};

struct UIConstants {
    static inline const std::string fontFamily = "SF Pro Display";
    static inline const std::string editSymbol = "square.and.pencil";
    static inline const std::string tagSymbol = "tag";
    static inline const std::string genericBlueColorName = "GenericBlue";
    static inline const std::string multipleValuesMarker = "***||MultipleValues||***";
    static inline const std::string untaggedFaceLabelKey = "Faces.UntaggedLabel";
    static inline const std::string ignoredFaceLabelKey = "Faces.Label.Ignored";

    enum class HeaderSizes { tiny, small, big };
    enum class MapStyle { standard, hybrid, satellite };
    static constexpr std::array<MapStyle, 3> allMapStyles{MapStyle::standard, MapStyle::hybrid,
                                                          MapStyle::satellite};

    // Storyboard name and controller identifier pairs.
    static const std::vector<std::pair<std::string, std::string>>& controllers();
};

} // namespace Shared
