#include "CatalogKit/Catalogs/PhotoLabels.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/TimeZone.h"

namespace CatalogKit {
namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

namespace PhotoColorTags {

const std::vector<PhotoColorTag>& allCases() {
    static const std::vector<PhotoColorTag> cases = [] {
        std::vector<PhotoColorTag> all;
        for (std::int64_t raw = 0; raw <= 10; ++raw)
            all.push_back(static_cast<PhotoColorTag>(raw));
        return all;
    }();
    return cases;
}

std::optional<PhotoColorTag> fromRawValue(std::int64_t rawValue) {
    if (rawValue < 0 || rawValue > 10)
        return std::nullopt;
    return static_cast<PhotoColorTag>(rawValue);
}

std::string englishName(PhotoColorTag tag) {
    static const char* names[] = {"Clear", "Red",  "Orange", "Yellow", "Green", "Blue",
                                  "Purple", "Grey", "Pink",   "Cyan",   "Brown"};
    return names[rawValue(tag)];
}

PhotoColorTag fromColorName(const std::optional<std::string>& colorName) {
    if (!colorName)
        return PhotoColorTag::clear;
    auto wanted = lowered(*colorName);
    for (auto tag : allCases())
        if (lowered(englishName(tag)) == wanted)
            return tag;
    return PhotoColorTag::clear;
}

std::optional<std::string> colorAssetName(PhotoColorTag tag) {
    static const char* names[] = {nullptr,      "TavikRed",  "TavikOrange", "TavikYellow",
                                  "TavikGreen", "TavikBlue", "TavikPurple", "TavikGray",
                                  "TavikPink",  "TavikAqua", "TavikBrown"};
    const char* name = names[rawValue(tag)];
    if (!name)
        return std::nullopt;
    return std::string(name);
}

std::optional<std::string> color(PhotoColorTag tag, const CatalogKitBundle& bundle) {
    auto name = colorAssetName(tag);
    if (!name || !bundle.image(*name))
        return std::nullopt;
    return name;
}

std::optional<std::string> color(PhotoColorTag tag) {
    return color(tag, catalogKitBundle());
}

} // namespace PhotoColorTags

namespace PhotoStatusFlags {

const std::vector<PhotoStatusFlag>& allCases() {
    static const std::vector<PhotoStatusFlag> cases{PhotoStatusFlag::rejected, PhotoStatusFlag::none,
                                                    PhotoStatusFlag::picked};
    return cases;
}

std::optional<PhotoStatusFlag> fromRawValue(std::int64_t rawValue) {
    if (rawValue < -1 || rawValue > 1)
        return std::nullopt;
    return static_cast<PhotoStatusFlag>(rawValue);
}

} // namespace PhotoStatusFlags

void to_json(nlohmann::json& j, const PhotoColorTag& tag) {
    j = PhotoColorTags::rawValue(tag);
}

void from_json(const nlohmann::json& j, PhotoColorTag& tag) {
    auto value = PhotoColorTags::fromRawValue(j.get<std::int64_t>());
    if (!value)
        throw nlohmann::json::other_error::create(501, "not a colour label", &j);
    tag = *value;
}

void to_json(nlohmann::json& j, const PhotoStatusFlag& flag) {
    j = PhotoStatusFlags::rawValue(flag);
}

void from_json(const nlohmann::json& j, PhotoStatusFlag& flag) {
    auto value = PhotoStatusFlags::fromRawValue(j.get<std::int64_t>());
    if (!value)
        throw nlohmann::json::other_error::create(501, "not a pick flag", &j);
    flag = *value;
}

namespace CatalogObjectTypes {

const std::vector<CatalogObjectType>& allCases() {
    static const std::vector<CatalogObjectType> cases = [] {
        std::vector<CatalogObjectType> all;
        for (int raw = 0; raw <= int(CatalogObjectType::preview); ++raw)
            all.push_back(static_cast<CatalogObjectType>(raw));
        return all;
    }();
    return cases;
}

std::string localizationKey(CatalogObjectType type) {
    static const char* names[] = {"Library", "Master",  "Version", "VideoMaster", "VideoVersion",
                                  "ImportSession", "Album", "Face", "Project", "Folder",
                                  "Keyword", "Preset", "Adjustment", "Stack", "Preview"};
    return std::string("CatalogObjectType.") + names[int(type)];
}

std::string localizedName(CatalogObjectType type) {
    return catalogKitBundle().localizedString(localizationKey(type));
}

} // namespace CatalogObjectTypes

CatalogObjectProxy CatalogObjectProxy::named(Kind kind, std::string name) {
    CatalogObjectProxy proxy;
    proxy.kind_ = kind;
    proxy.name_ = std::move(name);
    return proxy;
}

CatalogObjectProxy CatalogObjectProxy::importSession(Platform::Date date) {
    CatalogObjectProxy proxy;
    proxy.kind_ = Kind::importSession;
    proxy.date_ = date;
    return proxy;
}

CatalogObjectProxy CatalogObjectProxy::taskError(std::string name, std::string description,
                                                 std::optional<std::string> object) {
    CatalogObjectProxy proxy;
    proxy.kind_ = Kind::taskError;
    proxy.name_ = std::move(name);
    proxy.description_ = std::move(description);
    proxy.object_ = std::move(object);
    return proxy;
}

CatalogObjectProxy CatalogObjectProxy::fileOnDisk(CatalogObjectProxy reference, std::string path) {
    CatalogObjectProxy proxy;
    proxy.kind_ = Kind::fileOnDisk;
    proxy.reference_ = std::make_shared<const CatalogObjectProxy>(std::move(reference));
    proxy.path_ = std::move(path);
    return proxy;
}

std::string CatalogObjectProxy::typeName() const {
    using T = CatalogObjectType;
    switch (kind_) {
    case Kind::task:
    case Kind::taskError: return name_;
    case Kind::fileOnDisk:
        return catalogKitBundle().localizedString("CatalogObjectType.FileOnDisk", "CatalogObjectType.FileOnDisk",
                                                  "Name of the `FileOnDisk` CatalogObjectType -> File on disk");
    case Kind::library: return CatalogObjectTypes::localizedName(T::library);
    case Kind::master: return CatalogObjectTypes::localizedName(T::master);
    case Kind::version: return CatalogObjectTypes::localizedName(T::version);
    case Kind::videoMaster: return CatalogObjectTypes::localizedName(T::videoMaster);
    case Kind::videoVersion: return CatalogObjectTypes::localizedName(T::videoVersion);
    case Kind::preview: return CatalogObjectTypes::localizedName(T::preview);
    case Kind::importSession: return CatalogObjectTypes::localizedName(T::importSession);
    case Kind::album: return CatalogObjectTypes::localizedName(T::album);
    case Kind::face: return CatalogObjectTypes::localizedName(T::face);
    case Kind::project: return CatalogObjectTypes::localizedName(T::project);
    case Kind::folder: return CatalogObjectTypes::localizedName(T::folder);
    case Kind::keyword: return CatalogObjectTypes::localizedName(T::keyword);
    case Kind::preset: return CatalogObjectTypes::localizedName(T::preset);
    case Kind::adjustment: return CatalogObjectTypes::localizedName(T::adjustment);
    case Kind::stack: return CatalogObjectTypes::localizedName(T::stack);
    }
    return name_;
}

std::string CatalogObjectProxy::name() const {
    switch (kind_) {
    case Kind::importSession:
        return "Import " +
               Platform::DateText::format(*date_, "yyyy-MM-dd'T'HH:mm:ss.SSS", Platform::TimeZone::utc(),
                                          "en_US_POSIX") +
               "Z";
    case Kind::taskError: return object_.value_or("");
    case Kind::fileOnDisk: return reference_->name();
    default: return name_;
    }
}

bool operator==(const CatalogObjectProxy& a, const CatalogObjectProxy& b) {
    if (a.kind_ != b.kind_ || a.name_ != b.name_ || a.date_ != b.date_ || a.description_ != b.description_ ||
        a.object_ != b.object_ || a.path_ != b.path_)
        return false;
    if (!a.reference_ || !b.reference_)
        return a.reference_ == b.reference_;
    return *a.reference_ == *b.reference_;
}

std::size_t CatalogObjectProxy::hash() const {
    std::size_t h = std::hash<int>()(int(kind_));
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(name_));
    if (date_)
        mix(std::hash<long long>()(date_->time_since_epoch().count()));
    mix(std::hash<std::string>()(description_));
    mix(object_ ? std::hash<std::string>()(*object_) + 1 : 0);
    mix(std::hash<std::string>()(path_));
    if (reference_)
        mix(reference_->hash());
    return h;
}

} // namespace CatalogKit
