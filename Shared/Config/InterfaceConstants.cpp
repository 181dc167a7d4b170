/*
 * Answers requests for a named colour and holds the fixed tables of the interface.
 * ThemeColors::color tries the name as a hex code, then looks in the loaded assets, and last
 * applies the catalogue's rule for a missing name, which yields a fallback colour, nothing or an
 * exception. Until load has run there are no assets, so catalogue names go straight to that rule.
 * A mutex guards the asset map; the tables are built once and stay constant.
 */
#include "Shared/Config/InterfaceConstants.h"

#include <cctype>

namespace Shared {

std::optional<ThemeColor> ThemeColor::fromHex(const std::string& text) {
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    // The digits are checked first because stoi stops quietly at a bad character and would read
    // "1G" as 1. The cast is needed as isxdigit is undefined for negative char values.
    for (std::size_t i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    // "#FF8000" gives 255, 128 and 0, so red is 1.0, green about 0.502 and blue 0. Dividing by
    // 255.0 avoids integer division.
    auto channel = [&](std::size_t at) { return std::stoi(text.substr(at, 2), nullptr, 16) / 255.0; };
    return ThemeColor{channel(1), channel(3), channel(5), 1.0};
}

const std::map<std::string, ThemeColors::Entry>& ThemeColors::catalogue() {
    using W = WhenMissing;
    static const ThemeColor green{0, 0.78, 0.33, 1}, red{1, 0.23, 0.19, 1}, yellow{1, 0.8, 0, 1},
        lightGrey{0.67, 0.67, 0.67, 1}, grey{0.5, 0.5, 0.5, 1}, clear{0, 0, 0, 0};
    static const std::map<std::string, Entry> table = {
        {"ControlBackgroundColor", {W::none, {}}},
        {"ControlLightBackgroundColor", {W::none, {}}},
        {"ControlTextColor", {W::none, {}}},
        {"FileTypeCapsuleBackgroundColor", {W::none, {}}},
        {"FileTypeCapsuleFontColor", {W::none, {}}},
        {"WindowBackgroundColor", {W::fail, {}}},
        {"QuilloBlack", {W::fail, {}}},
        {"QuilloWhite", {W::fail, {}}},
        {"White08", {W::none, {}}},
        {"BoxLineColor", {W::none, {}}},
        {"SideBareButtonBackgroundColor", {W::none, {}}},
        {"PropertyListBackgroundColor", {W::fail, {}}},
        {"PropertyListBackgroundColorLight", {W::none, {}}},
        {"PropertyListEditableTextBackgroundColor", {W::fail, {}}},
        {"PropertyListHeadlineTextColor", {W::fail, {}}},
        {"StructureDefaultColor", {W::fail, {}}},
        {"RollOverBackgroundColor", {W::fail, {}}},
        {"FavoriteColor", {W::none, {}}},
        {"OnlineFontColor", {W::fallback, green}},
        {"OffFontlineColor", {W::fallback, red}},
        {"DemoColor", {W::fallback, yellow}},
        {"UnknownOnlineStatusColor", {W::fallback, lightGrey}},
        {"SBcardBackgroundHover", {W::none, {}}},
        {"SBcardBackground", {W::none, {}}},
        {"SBcardLabelText", {W::none, {}}},
        {"SBtitleText", {W::none, {}}},
        {"SBbuttonText", {W::none, {}}},
        {"SBsubTitleText", {W::none, {}}},
        {"SubTitleColor", {W::none, {}}},
        {"IgnoredFaceShapeStrokeColor", {W::fallback, red}},
        {"IgnoredFaceShapeFillColor", {W::fallback, clear}},
        {"FaceFieldBackgroundColor", {W::fallback, grey}},
        {"MapColorLine", {W::none, {}}},
        {"GenericBlue", {W::none, {}}},
    };
    return table;
}

ThemeColors& ThemeColors::shared() {
    static ThemeColors colors;
    return colors;
}

// Replaces the whole set rather than merging, so a name absent from the new map goes back to its
// catalogue rule.
void ThemeColors::load(std::map<std::string, ThemeColor> assets) {
    std::lock_guard lock(mutex_);
    assets_ = std::move(assets);
}

std::optional<ThemeColor> ThemeColors::color(const std::string& name) const {
    // Text that is a valid hex code wins over an asset of the same name.
    if (auto hex = ThemeColor::fromHex(name))
        return hex;
    {
        // The colour is copied out while the lock is held, since load may replace the map once it
        // is released. The block ends before the catalogue lookup, which reads constant data.
        std::lock_guard lock(mutex_);
        if (auto it = assets_.find(name); it != assets_.end())
            return it->second;
    }
    auto entry = catalogue().find(name);
    // A name found in neither place gives no colour and no error; the exception is kept for
    // catalogue names marked fail.
    if (entry == catalogue().end())
        return std::nullopt;
    switch (entry->second.whenMissing) {
    case WhenMissing::fail:
        throw ThemeColorError(name);
    case WhenMissing::fallback:
        // OnlineFontColor without an asset, for instance, becomes {0, 0.78, 0.33, 1}.
        return entry->second.fallback;
    case WhenMissing::none:
        return std::nullopt;
    }
    return std::nullopt;
}

const std::vector<std::pair<std::string, std::string>>& UIConstants::controllers() {
    // Pairs rather than a map keyed by storyboard, because one storyboard can hold several
    // controllers: "Main" appears eight times.
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"Main", "MainWindowController"},
        {"Main", "FeedbackWindowController"},
        {"Main", "DashboadViewController"},
        {"Main", "WelcomeScreen"},
        {"Main", "ReleaseNotesID"},
        {"Main", "GrantAccessWCID"},
        {"Main", "VolumeRequiredWCID"},
        {"Main", "loginViewController"},
        {"OptimizedCollectionView", "OptimizedLayoutViewController"},
        {"OptimizedCollectionView", "InstantCollectionSubToolBarViewController"},
        {"OptimizedCollectionView", "AnnotationViewController"},
        {"ThumbnailsCollectionView", "ThumbnailViewController"},
        {"ImageViewer", "ImageViewerController"},
        {"ClusterGrid", "ClusterGridViewController"},
        {"FaceClusterGrid", "FaceClusterGridViewController"},
        {"FaceClusterGrid", "FaceSuggestionViewController"},
        {"FacesGlobalView", "FacesGlobalViewController"},
    };
    return list;
}

} // namespace Shared
