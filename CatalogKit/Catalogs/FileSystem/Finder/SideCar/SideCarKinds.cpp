#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKinds.h"

#include <algorithm>
#include <mutex>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/FileAttributes.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/VideoType.h"

namespace CatalogKit {

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isMediaExtension(const std::string& extension) {
    if (extension.empty())
        return false;
    return ImageTypes::fromFileExtension(extension) != ImageType::Unknown ||
           VideoTypes::fromFileExtension(extension) != VideoType::Unknown;
}

struct FrozenExtensions {
    std::once_flag once;
    std::mutex mutex;
    std::vector<std::optional<std::string>> extensions;
};

FrozenExtensions& frozen() {
    static FrozenExtensions value;
    return value;
}

void registerWithFileTests(const std::vector<std::optional<std::string>>& extensions) {
    std::set<std::string> set;
    for (const auto& extension : extensions)
        if (extension)
            set.insert(*extension);
    registerSidecarExtensions(set);
}

} // namespace

namespace SideCarTypes {

const std::vector<SideCarType>& allCases() {
    static const std::vector<SideCarType> cases{SideCarType::noneOrUnmanaged, SideCarType::xmp, SideCarType::on1,
                                                SideCarType::dxo, SideCarType::xmpNitro};
    return cases;
}

int rawValue(SideCarType type) { return static_cast<int>(type); }

std::optional<SideCarType> fromRawValue(long long raw) {
    for (auto type : allCases())
        if (rawValue(type) == raw)
            return type;
    return std::nullopt;
}

std::optional<std::string> fileExtension(SideCarType type) {
    switch (type) {
    case SideCarType::noneOrUnmanaged: return std::nullopt;
    case SideCarType::xmp:
    case SideCarType::xmpNitro: return std::string("xmp");
    case SideCarType::on1: return std::string("on1");
    case SideCarType::dxo: return std::string("dop");
    }
    return std::nullopt;
}

std::vector<SideCarType> enabledTypes() {
    using Feature = Features::Finder;
    const auto& features = TavikCatalogKitModule::finderFeatures();
    auto on = [&](Feature feature) { return std::find(features.begin(), features.end(), feature) != features.end(); };
    std::vector<SideCarType> types;
    if (on(Feature::XMP))
        types.push_back(SideCarType::xmp);
    if (on(Feature::DXO))
        types.push_back(SideCarType::dxo);
    if (on(Feature::ON1))
        types.push_back(SideCarType::on1);
    if (on(Feature::XMPNitro))
        types.push_back(SideCarType::xmpNitro);
    return types;
}

const std::vector<std::optional<std::string>>& supportedExtensions() {
    auto& state = frozen();
    std::call_once(state.once, [&] {
        std::lock_guard lock(state.mutex);
        for (auto type : enabledTypes())
            state.extensions.push_back(fileExtension(type));
        registerWithFileTests(state.extensions);
    });
    return state.extensions;
}

void setSupportedExtensions(std::vector<std::optional<std::string>> extensions) {
    auto& state = frozen();
    std::call_once(state.once, [] {});
    std::lock_guard lock(state.mutex);
    state.extensions = std::move(extensions);
    registerWithFileTests(state.extensions);
}

bool isSideCarFilePath(const std::string& path) {
    const auto extension = MetaUtilities::lowercased(MetaUtilities::pathExtension(path));
    const auto& supported = supportedExtensions();
    std::lock_guard lock(frozen().mutex);
    return std::any_of(supported.begin(), supported.end(),
                       [&](const std::optional<std::string>& candidate) { return candidate && *candidate == extension; });
}

namespace {
// Built from the enabled kinds at first use; built again only when the
// enabled list itself changes (the application sets it once at start).
std::map<std::string, SideCarType> byExtensionTable() {
    static std::mutex mutex;
    static std::optional<std::vector<SideCarType>> builtFrom;
    static std::map<std::string, SideCarType> table;
    std::lock_guard lock(mutex);
    auto enabled = enabledTypes();
    if (builtFrom != enabled) {
        table.clear();
        for (auto type : enabled)
            if (auto extension = fileExtension(type))
                // The Nitro kind takes "xmp" over the plain kind when both are on.
                if (!table.contains(*extension) || type == SideCarType::xmpNitro)
                    table[*extension] = type;
        builtFrom = std::move(enabled);
    }
    return table;
}
} // namespace

std::optional<SideCarType> byExtension(const std::string& extension) {
    const auto table = byExtensionTable();
    auto it = table.find(MetaUtilities::lowercased(extension));
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

std::optional<SideCarType> ofPath(const std::filesystem::path& path) {
    return byExtension(MetaUtilities::pathExtension(path.string()));
}

namespace {
const std::vector<SideCarType>* lastFilter(const std::vector<CatalogHelperConfigurationOption>& options) {
    const std::vector<SideCarType>* last = nullptr;
    for (const auto& option : options)
        if (option.kind() == CatalogHelperConfigurationOption::Kind::finderFilterOnSideCar)
            last = &option.sideCarTypes();
    return last;
}
} // namespace

std::set<SideCarType> typesToParse(const std::vector<CatalogHelperConfigurationOption>& options) {
    const auto enabled = enabledTypes();
    const auto* filter = lastFilter(options);
    std::set<SideCarType> result;
    for (auto type : enabled)
        if (!filter || std::find(filter->begin(), filter->end(), type) != filter->end())
            result.insert(type);
    return result;
}

bool hasSideCarFiltering(const std::vector<CatalogHelperConfigurationOption>& options) {
    return std::any_of(options.begin(), options.end(), [](const CatalogHelperConfigurationOption& option) {
        return option.kind() == CatalogHelperConfigurationOption::Kind::finderFilterOnSideCar &&
               !option.sideCarTypes().empty();
    });
}

} // namespace SideCarTypes

std::string sideCarIndexKey(const std::filesystem::path& sideCarUrl) {
    auto base = sideCarUrl;
    base.replace_extension();
    auto stem = base.filename().string();
    std::size_t cut = 0;
    if (endsWith(stem, "_jpg") || endsWith(stem, "_dng"))
        cut = 4;
    else if (endsWith(stem, "_heic") || endsWith(stem, "_jpeg"))
        cut = 5;
    if (cut) {
        auto shortened = stem.substr(0, stem.size() - cut);
        base = shortened.empty() ? sideCarUrl.parent_path() : sideCarUrl.parent_path() / shortened;
    }
    auto text = base.string();
    auto extension = MetaUtilities::pathExtension(text);
    if (!extension.empty() && isMediaExtension(extension))
        text = text.substr(0, text.size() - extension.size() - 1);
    return text;
}

void SideCarIndex::appendSideCar(const std::filesystem::path& sideCarUrl) {
    byMediaPath_[sideCarIndexKey(sideCarUrl)].push_back(sideCarUrl);
}

std::optional<std::vector<std::filesystem::path>> SideCarIndex::sideCars(const std::filesystem::path& mediaUrl) const {
    auto key = mediaUrl;
    key.replace_extension();
    auto it = byMediaPath_.find(key.string());
    if (it == byMediaPath_.end())
        return std::nullopt;
    return it->second;
}

} // namespace CatalogKit
