#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/DxoSideCarDefinition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "CatalogKit/Catalogs/CatalogErrors.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarAdjustmentStacks.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/UTF8.h"

namespace fs = std::filesystem;

namespace CatalogKit {

namespace {

using Content = DOPParser::Content;

std::vector<std::string> dopPath(SideCarMetadata key) {
    using K = SideCarMetadata;
    switch (key) {
    case K::Label: return {"ColorLabel"};
    case K::Rating: return {"Rating"};
    case K::Flag: return {"ShouldProcess"};
    case K::ContactCreator: return {"IPTC", "contactCreator"};
    case K::Title: return {"IPTC", "statusTitle"};
    case K::Copyright: return {"IPTC", "statusCopyrightNotice"};
    case K::Description: return {"IPTC", "contentDescription"};
    case K::UsageTerms: return {"IPTC", "rightsUsageTerms"};
    // No DOP key is known to hold it; the whole IPTC table is neither text nor number.
    case K::CopyrightInfoUrl: return {"IPTC"};
    case K::Headline: return {"IPTC", "contentHeadline"};
    case K::JobIdentifier: return {"IPTC", "statusJobIdentifier"};
    case K::Instructions: return {"IPTC", "statusInstructions"};
    case K::CreditLine: return {"IPTC", "statusCreditLine"};
    case K::Source: return {"IPTC", "statusSource"};
    case K::DescriptionWriter: return {"IPTC", "contentDescriptionWriter"};
    case K::JobTitle: return {"IPTC", "JobTitle"};
    case K::ImageCity: return {"IPTC", "imageCity"};
    case K::ImageState: return {"IPTC", "imageState"};
    case K::ImageCountry: return {"IPTC", "imageCountry"};
    case K::IntelectuelGenre: return {"IPTC", "imageIntellectualGenre"};
    case K::ImageLocation: return {"IPTC", "imageLocation"};
    case K::ImageCountryCode: return {"IPTC", "imageCountryCode"};
    case K::ContactCity: return {"IPTC", "contactCity"};
    case K::ContactState: return {"IPTC", "contactState"};
    case K::ContactPostalCode: return {"IPTC", "contactPostalCode"};
    case K::ContactCountry: return {"IPTC", "contactCountry"};
    case K::ContactPhone: return {"IPTC", "contactPhone"};
    case K::ContactEmail: return {"IPTC", "contactEmail"};
    case K::ContactWebSite: return {"IPTC", "contactWebsite"};
    case K::CaptureDateUpdatedByUser: return {"ShotDate"};
    case K::LastEditDate: return {"ModificationDate"};
    case K::GPSCoordinateLong: return {"GPSLongitude"};
    case K::GPSCoordinateLat: return {"GPSLatitude"};
    case K::Orientation: return {"Orientation"};
    case K::Keywords: return {"Keywords"};
    default: return {};
    }
}

bool wholeNumberKey(SideCarMetadata key) {
    return key == SideCarMetadata::Rating || key == SideCarMetadata::Flag || key == SideCarMetadata::Orientation;
}

std::optional<std::string> converted(const Content& content, SideCarMetadata key) {
    if (wholeNumberKey(key)) {
        auto number = content.numberValue();
        if (!number || !std::isfinite(*number))
            return std::nullopt;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.0f", std::nearbyint(*number));
        return std::string(buffer);
    }
    return content.stringValue();
}

std::optional<Content> follow(std::optional<Content> at, const std::vector<std::string>& path) {
    for (const auto& key : path) {
        if (!at)
            return std::nullopt;
        at = at->child(key);
    }
    return at;
}

std::optional<int> offsetSeconds(const std::string& text) {
    auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos)
        return std::nullopt;
    auto trimmed = text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
    if (trimmed.empty() || (trimmed[0] != '+' && trimmed[0] != '-'))
        return std::nullopt;
    const int sign = trimmed[0] == '+' ? 1 : -1;
    std::string digits;
    for (std::size_t i = 1; i < trimmed.size(); ++i)
        if (trimmed[i] != ':')
            digits += trimmed[i];
    if (digits.size() != 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int hours = std::stoi(digits.substr(0, 2)), minutes = std::stoi(digits.substr(2));
    if (hours > 14 || minutes > 59)
        return std::nullopt;
    return sign * (hours * 3600 + minutes * 60);
}

// "yyyy-MM-dd'T'HH:mm:ss" read as UTC.
std::optional<Platform::Date> wallClock(const std::string& text) {
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u})
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    using namespace std::chrono;
    const int y = std::stoi(text.substr(0, 4));
    const unsigned mo = unsigned(std::stoi(text.substr(5, 2))), d = unsigned(std::stoi(text.substr(8, 2)));
    const int h = std::stoi(text.substr(11, 2)), mi = std::stoi(text.substr(14, 2)), s = std::stoi(text.substr(17, 2));
    const year_month_day day{year{y}, month{mo}, std::chrono::day{d}};
    if (!day.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    return time_point_cast<Platform::Date::duration>(sys_days(day) + hours(h) + minutes(mi) + seconds(s));
}

VersionPreview preview(const std::string& uuid, PreviewQuality quality, const std::string& path) {
    VersionPreview result;
    result.versionUuid = uuid;
    result.quality = quality;
    result.path = path;
    const auto extension = MetaUtilities::lowercased(MetaUtilities::pathExtension(path));
    result.imageType = extension == "opentry" ? ImageType::JPG : ImageTypes::fromFileExtension(extension);
    result._orientation = 1;
    return result;
}

} // namespace

std::shared_ptr<DxoSideCarDefinition> DxoSideCarDefinition::make(SideCarType type, const std::string& path,
                                                                 const std::optional<std::string>& masterPath) {
    if (masterPath && path.compare(0, masterPath->size(), *masterPath) != 0)
        return nullptr;
    std::shared_ptr<DxoSideCarDefinition> definition(new DxoSideCarDefinition());
    definition->type_ = type;
    definition->path_ = path;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    if (in)
        text << in.rdbuf();
    if (!in || in.bad() || !isValidUTF8(text.str()))
        return definition;
    try {
        definition->parser_.emplace(text.str());
    } catch (const std::exception& error) {
        catalogKitLogger()->error("[DXO Side Car] Can't parse dop file {}. Error :{} ", path, error.what());
        return nullptr;
    }
    if (const auto& root = definition->parser_->root()) {
        auto version = follow(*root, {"Sidecar", "Version"});
        auto versionText = version ? version->stringValue() : std::nullopt;
        if (versionText) {
            std::string digits;
            for (char c : *versionText) {
                if (c < '0' || c > '9')
                    break;
                digits += c;
            }
            if (!digits.empty() && (digits.size() > 2 || std::stoi(digits) > 17))
                definition->version_ = DxoFileVersionNumber::PhotolabV7;
        }
    }
    return definition;
}

std::shared_ptr<DxoSideCarDefinition> DxoSideCarDefinition::settingMasterXmp(std::optional<MasterXmp> value) const {
    auto copy = std::shared_ptr<DxoSideCarDefinition>(new DxoSideCarDefinition(*this));
    copy->setMasterXmp(std::move(value));
    return copy;
}

std::optional<Content> DxoSideCarDefinition::items() const {
    if (!parser_ || !parser_->root())
        return std::nullopt;
    return follow(*parser_->root(), {"Sidecar", "Source", "Items"});
}

std::optional<Content> DxoSideCarDefinition::item(const SideCarVersion& version) const {
    auto list = items();
    if (!list)
        return std::nullopt;
    for (const auto& element : list->elements()) {
        auto uuid = element.child("UUID");
        auto text = uuid ? uuid->stringValue() : std::nullopt;
        if (version.uuid ? text == version.uuid : !text)
            return element;
    }
    return std::nullopt;
}

std::vector<SideCarVersion> DxoSideCarDefinition::sideCarVersions() const {
    std::vector<SideCarVersion> versions;
    auto list = items();
    if (!list)
        return versions;
    auto self = std::const_pointer_cast<DxoSideCarDefinition>(shared_from_this());
    for (const auto& element : list->elements()) {
        auto uuid = element.child("UUID");
        if (auto text = uuid ? uuid->stringValue() : std::nullopt; text && std::holds_alternative<std::string>(uuid->content))
            versions.push_back({*text, self});
    }
    return versions;
}

std::optional<std::string> DxoSideCarDefinition::value(const SideCarVersion& version, SideCarMetadata key) const {
    if (auto delegated = delegatedVersion(*this, version, key))
        return masterXmp()->sideCar->value(*delegated, key);
    const auto path = dopPath(key);
    if (path.empty())
        return std::nullopt;
    auto reached = follow(item(version), path);
    return reached ? converted(*reached, key) : std::nullopt;
}

std::optional<std::vector<std::string>> DxoSideCarDefinition::values(const SideCarVersion& version,
                                                                     SideCarMetadata key) const {
    if (auto delegated = delegatedVersion(*this, version, key))
        return masterXmp()->sideCar->values(*delegated, key);
    const auto path = dopPath(key);
    if (path.empty())
        return std::nullopt;
    auto reached = follow(item(version), path);
    if (!reached)
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : reached->elements())
        if (auto text = converted(element, key))
            out.push_back(*text);
    return out;
}

std::optional<DxoSideCarDefinition::ShotDate> DxoSideCarDefinition::shotDate(const SideCarVersion& version) const {
    auto text = value(version, SideCarMetadata::CaptureDateUpdatedByUser);
    if (!text || text->size() <= 18)
        return std::nullopt;
    auto date = wallClock(text->substr(0, 19));
    if (!date)
        return std::nullopt;
    auto rest = text->substr(19);
    if (!rest.empty() && rest[0] == '.') {
        std::size_t end = 1;
        while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9')
            ++end;
        auto digits = rest.substr(1, std::min<std::size_t>(3, end - 1));
        while (!digits.empty() && digits.size() < 3)
            digits += '0';
        if (!digits.empty())
            *date += std::chrono::milliseconds(std::stoi(digits));
        rest = rest.substr(end);
    }
    if (rest.empty())
        return ShotDate{*date, std::nullopt, false};
    if (rest[0] == 'Z')
        return ShotDate{*date, std::nullopt, true};
    auto offset = offsetSeconds(rest);
    if (!offset)
        return std::nullopt;
    return ShotDate{*date, offset, false};
}

std::optional<Platform::Date> DxoSideCarDefinition::captureDate(const SideCarVersion& version) const {
    auto shot = shotDate(version);
    return shot ? std::optional<Platform::Date>(shot->date) : std::nullopt;
}

std::optional<int> DxoSideCarDefinition::captureDateOffset(const SideCarVersion& version) const {
    auto shot = shotDate(version);
    return shot ? shot->offset : std::nullopt;
}

std::optional<Platform::Date> DxoSideCarDefinition::captureDateUTC(const SideCarVersion& version) const {
    auto shot = shotDate(version);
    if (!shot)
        return std::nullopt;
    if (shot->offset)
        return shot->date - std::chrono::seconds(*shot->offset);
    if (shot->utc)
        return shot->date;
    return std::nullopt;
}

std::optional<Platform::Date> DxoSideCarDefinition::lastEditDate(const SideCarVersion& version) const {
    // "yyyy-MM-dd'T'HH:mm:ss.SSS" and a zone: "Z" or "+01:00".
    auto text = value(version, SideCarMetadata::LastEditDate);
    if (!text || text->size() < 24 || (*text)[19] != '.')
        return std::nullopt;
    auto date = wallClock(text->substr(0, 19));
    const auto millis = text->substr(20, 3);
    if (!date || !std::all_of(millis.begin(), millis.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    *date += std::chrono::milliseconds(std::stoi(millis));
    const auto zone = text->substr(23);
    if (zone == "Z")
        return date;
    if (zone.size() != 6 || zone[3] != ':')
        return std::nullopt;
    auto offset = offsetSeconds(zone);
    if (!offset)
        return std::nullopt;
    return *date - std::chrono::seconds(*offset);
}

std::optional<PhotoStatusFlag> DxoSideCarDefinition::flag(const SideCarVersion& version) const {
    auto text = value(version, SideCarMetadata::Flag);
    if (text == "0")
        return PhotoStatusFlag::picked;
    if (text == "2")
        return PhotoStatusFlag::none;
    if (text == "1")
        return PhotoStatusFlag::rejected;
    return std::nullopt;
}

std::shared_ptr<ImageAdjustmentStack> DxoSideCarDefinition::imageAdjustmentStack(const SideCarVersion& version) const {
    auto found = item(version);
    auto overrides = found ? follow(*found, {"Settings", "Overrides"}) : std::nullopt;
    if (!overrides || overrides->elements().empty())
        return nullptr;
    return std::make_shared<DxoImageAdjustmentStack>(*overrides, (fs::path(path_).parent_path() / fs::path(path_).stem()).string());
}

std::vector<VersionPreview> DxoSideCarDefinition::getPreviews(const SideCarVersion& version,
                                                              const SideCarPreviewHelper*) const {
    std::vector<VersionPreview> previews;
    if (!version.uuid)
        return previews;
    auto stack = imageAdjustmentStack(version);
    if (!stack || !changesGeometry(*stack))
        return previews;
    if (auto path = getCachedImagePath(version, CacheFolder::previews)) {
        catalogKitLogger()->debug("[VersionPreview] path of preview {}", *path);
        previews.push_back(preview(*version.uuid, PreviewQuality::largeSize, *path));
    }
    if (auto path = getCachedImagePath(version, CacheFolder::thumbnails)) {
        catalogKitLogger()->debug("[VersionPreview] thumbnail of preview {}", *path);
        previews.push_back(preview(*version.uuid, PreviewQuality::smallSize, *path));
    }
    if (auto path = fullSizeOutputPath(version))
        previews.push_back(preview(*version.uuid, PreviewQuality::fullSize, *path));
    return previews;
}

std::optional<std::vector<std::string>> DxoSideCarDefinition::keywords(const SideCarVersion& version) const {
    if (auto delegated = delegatedVersion(*this, version, SideCarMetadata::Keywords))
        return masterXmp()->sideCar->keywords(*delegated);
    auto found = item(version);
    auto list = found ? found->child("Keywords") : std::nullopt;
    if (!list)
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : list->elements()) {
        std::string path;
        bool first = true;
        for (const auto& level : element.elements())
            if (auto text = level.stringValue()) {
                path += (first ? "" : "|") + *text;
                first = false;
            }
        if (!first)
            out.push_back(path);
    }
    return out;
}

void DxoSideCarDefinition::save() { throw CatalogError::make(CatalogError::Code::cannotSave, "not allowed by DXO"); }

bool DxoSideCarDefinition::isMasterVersion(const SideCarVersion& version) const {
    auto list = items();
    if (!list)
        return true;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& element : list->elements()) {
        auto uuid = element.child("UUID");
        auto created = element.child("CreationDate");
        auto uuidText = uuid ? uuid->stringValue() : std::nullopt;
        auto createdText = created ? created->stringValue() : std::nullopt;
        if (uuidText && createdText)
            pairs.emplace_back(*uuidText, *createdText);
    }
    if (pairs.size() == 1)
        return true;
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    if (!pairs.empty())
        return version.uuid && *version.uuid == pairs.front().first;
    return !version.uuid;
}

std::optional<std::string> DxoSideCarDefinition::getCachedImagePath(const SideCarVersion& version,
                                                                    CacheFolder folder) const {
    if (!version.uuid || version.uuid->size() < 2)
        return std::nullopt;
    const auto& uuid = *version.uuid;
    // Names from the sidecar never reach outside the cache folder.
    if (uuid[0] == '/' || uuid[1] == '/' || uuid[0] == '.' || uuid[1] == '.')
        return std::nullopt;
    const auto subfolder = std::string(1, uuid[0]) + "/" + std::string(1, uuid[1]);
    for (const auto& entry : TavikCatalogKitModule::dxoCacheFolders()) {
        if (entry.majorVersion <= 6 && version_ == DxoFileVersionNumber::PhotolabV7)
            continue;
        const auto base = folder == CacheFolder::previews ? entry.previews : entry.thumbnails;
        std::error_code ec;
        if (!fs::exists(base, ec))
            continue;
        const auto search = base / subfolder;
        catalogKitLogger()->debug("[VersionPreview] Search for URL in {}", search.string());
        std::vector<std::string> names;
        for (fs::directory_iterator it(search, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        for (const auto& name : names)
            if (name.compare(0, uuid.size(), uuid) == 0)
                return (search / name).string();
    }
    return std::nullopt;
}

std::optional<std::string> DxoSideCarDefinition::fullSizeOutputPath(const SideCarVersion& version) const {
    auto found = item(version);
    if (!found)
        return std::nullopt;
    auto outputs = found->child("OutputItems");
    auto status = found->child("ProcessingStatus");
    if (!outputs || !status || status->numberValue() != 3.0)
        return std::nullopt;
    struct Output {
        std::string modified;
        std::optional<std::string> name, path;
    };
    std::vector<Output> candidates;
    for (const auto& element : outputs->elements()) {
        auto modified = element.child("ModificationDate");
        auto text = modified ? modified->stringValue() : std::nullopt;
        if (!text)
            continue;
        auto name = element.child("Name");
        auto path = element.child("Path");
        candidates.push_back({*text, name ? name->stringValue() : std::nullopt, path ? path->stringValue() : std::nullopt});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Output& a, const Output& b) { return a.modified > b.modified; });
    if (candidates.empty())
        return std::nullopt;
    const auto& newest = candidates.front();
    const auto relative = newest.name ? newest.name : newest.path;
    if (!relative || relative->empty())
        return std::nullopt;
    const auto folder = fs::path(path_).parent_path().lexically_normal();
    const fs::path part(*relative);
    if (part.is_absolute())
        return std::nullopt;
    const auto joined = (folder / part).lexically_normal();
    auto rel = joined.lexically_relative(folder);
    if (rel.empty() || *rel.begin() == "..")
        return std::nullopt;
    std::error_code ec;
    if (!fs::exists(joined, ec))
        return std::nullopt;
    catalogKitLogger()->debug("[VersionPreview] fullsize preview {}", joined.string());
    return joined.string();
}

} // namespace CatalogKit
