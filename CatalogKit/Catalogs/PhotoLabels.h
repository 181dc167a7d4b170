#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/Date.h"

namespace CatalogKit {

class CatalogKitBundle;

// The colour label of an item; the raw value is the stored form.
enum class PhotoColorTag : std::int64_t {
    clear = 0, red = 1, orange = 2, yellow = 3, green = 4, blue = 5,
    purple = 6, grey = 7, pink = 8, cyan = 9, brown = 10
};

namespace PhotoColorTags {
const std::vector<PhotoColorTag>& allCases();
std::optional<PhotoColorTag> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(PhotoColorTag tag) { return static_cast<std::int64_t>(tag); }
// The fixed, untranslated name ("Clear", "Red", ...).
std::string englishName(PhotoColorTag tag);
// The label whose English name matches case-insensitively; `clear` otherwise.
PhotoColorTag fromColorName(const std::optional<std::string>& colorName);
// The name of the colour asset; none for `clear`.
std::optional<std::string> colorAssetName(PhotoColorTag tag);
// The colour asset of the kit's bundle; none for `clear` or a missing asset.
std::optional<std::string> color(PhotoColorTag tag, const CatalogKitBundle& bundle);
std::optional<std::string> color(PhotoColorTag tag);
} // namespace PhotoColorTags

// The pick flag of an item.
enum class PhotoStatusFlag : std::int64_t { rejected = -1, none = 0, picked = 1 };

namespace PhotoStatusFlags {
const std::vector<PhotoStatusFlag>& allCases();
std::optional<PhotoStatusFlag> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(PhotoStatusFlag flag) { return static_cast<std::int64_t>(flag); }
} // namespace PhotoStatusFlags

void to_json(nlohmann::json& j, const PhotoColorTag& tag);
void from_json(const nlohmann::json& j, PhotoColorTag& tag);
void to_json(nlohmann::json& j, const PhotoStatusFlag& flag);
void from_json(const nlohmann::json& j, PhotoStatusFlag& flag);

// The kinds of objects a catalog holds.
enum class CatalogObjectType {
    library, master, version, videoMaster, videoVersion, importSession, album, face,
    project, folder, keyword, preset, adjustment, stack, preview
};

namespace CatalogObjectTypes {
const std::vector<CatalogObjectType>& allCases();
// "CatalogObjectType.Library" and so on.
std::string localizationKey(CatalogObjectType type);
std::string localizedName(CatalogObjectType type);
} // namespace CatalogObjectTypes

// A light, hashable reference to a catalog object naming its kind and name.
class CatalogObjectProxy {
public:
    enum class Kind {
        library, master, version, videoMaster, videoVersion, preview, importSession, album, face,
        project, folder, keyword, preset, adjustment, stack, task, taskError, fileOnDisk
    };

    // The cases whose payload is one name (`fileName` for videoMaster).
    static CatalogObjectProxy named(Kind kind, std::string name);
    static CatalogObjectProxy importSession(Platform::Date date);
    static CatalogObjectProxy taskError(std::string name, std::string description,
                                        std::optional<std::string> object);
    static CatalogObjectProxy fileOnDisk(CatalogObjectProxy reference, std::string path);

    Kind kind() const { return kind_; }
    std::string typeName() const;
    std::string name() const;

    const std::string& payloadName() const { return name_; }
    const std::optional<Platform::Date>& date() const { return date_; }
    const std::string& errorDescription() const { return description_; }
    const std::optional<std::string>& object() const { return object_; }
    const std::shared_ptr<const CatalogObjectProxy>& reference() const { return reference_; }
    const std::string& path() const { return path_; }

    friend bool operator==(const CatalogObjectProxy& a, const CatalogObjectProxy& b);
    std::size_t hash() const;

private:
    CatalogObjectProxy() = default;
    Kind kind_ = Kind::library;
    std::string name_;
    std::optional<Platform::Date> date_;
    std::string description_;
    std::optional<std::string> object_;
    std::shared_ptr<const CatalogObjectProxy> reference_;
    std::string path_;
};

} // namespace CatalogKit

template <> struct std::hash<CatalogKit::CatalogObjectProxy> {
    std::size_t operator()(const CatalogKit::CatalogObjectProxy& proxy) const noexcept { return proxy.hash(); }
};
