#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/On1SideCarDefinition.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/CatalogErrors.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/ON1PreviewDatabases.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarAdjustmentStacks.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/UTF8.h"

namespace fs = std::filesystem;

namespace CatalogKit {

struct On1SideCarDefinition::Json {
    nlohmann::json value;
};

namespace {

using nlohmann::json;

std::string asText(const json* value) {
    if (!value)
        return {};
    if (value->is_string())
        return value->get<std::string>();
    if (value->is_boolean())
        return value->get<bool>() ? "true" : "false";
    if (value->is_number_integer())
        return std::to_string(value->get<long long>());
    if (value->is_number()) {
        auto text = value->dump();
        return text;
    }
    return {};
}

std::optional<long long> asInteger(const json* value) {
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer())
        return value->get<long long>();
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            return std::nullopt;
        return static_cast<long long>(std::trunc(d));
    }
    return std::nullopt;
}

double asNumber(const json* value) {
    if (!value)
        return 0;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string()) {
        try {
            std::size_t used = 0;
            auto text = value->get<std::string>();
            double d = std::stod(text, &used);
            return used == text.size() ? d : 0;
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

bool isEmpty(const json* value) { return !value || !(value->is_array() || value->is_object()) || value->empty(); }

const json* member(const json* value, const std::string& key) {
    if (!value || !value->is_object())
        return nullptr;
    auto it = value->find(key);
    return it == value->end() ? nullptr : &*it;
}

} // namespace

On1SideCarDefinition::On1SideCarDefinition() = default;
On1SideCarDefinition::~On1SideCarDefinition() = default;

std::shared_ptr<On1SideCarDefinition> On1SideCarDefinition::make(const std::string& path,
                                                                 const std::optional<std::string>& masterPath) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad() || !isValidUTF8(text.str()))
        return nullptr;
    std::shared_ptr<On1SideCarDefinition> definition(new On1SideCarDefinition());
    definition->path_ = path;
    definition->masterPath_ = masterPath;
    auto parsed = std::make_shared<Json>();
    parsed->value = json::parse(text.str(), nullptr, false);
    if (parsed->value.is_discarded())
        parsed->value = nullptr;
    definition->json_ = std::move(parsed);
    return definition;
}

std::shared_ptr<On1SideCarDefinition> On1SideCarDefinition::settingMasterXmp(std::optional<MasterXmp> value) const {
    auto copy = std::shared_ptr<On1SideCarDefinition>(new On1SideCarDefinition(*this));
    copy->setMasterXmp(std::move(value));
    return copy;
}

std::vector<std::string> On1SideCarDefinition::on1MetadataPath(SideCarMetadata key) {
    using K = SideCarMetadata;
    switch (key) {
    case K::Label: return {"Label"};
    case K::Rating: return {"Rating"};
    case K::Flag: return {"UserFlag"};
    case K::ContactCreator: return {"Artists"};
    case K::Title: return {"Title"};
    case K::Copyright: return {"Copyright"};
    case K::Description: return {"Description"};
    case K::UsageTerms: return {"UsageTerms"};
    case K::CopyrightInfoUrl: return {"CopyrightURL"};
    case K::Headline: return {"Headline"};
    case K::JobIdentifier: return {"JobIdentifier"};
    case K::Instructions: return {"Instructions"};
    case K::CreditLine: return {"CreditLine"};
    case K::Source: return {"Source"};
    case K::DescriptionWriter: return {"DescriptionWriter"};
    case K::JobTitle: return {"JobTitle"};
    case K::ImageCity: return {"LocationCity"};
    case K::ImageState: return {"LocationState"};
    case K::ImageCountry: return {"LocationCountry"};
    case K::IntelectuelGenre: return {"IntellectualGenre"};
    case K::ImageLocation: return {"Sublocation"};
    case K::ImageCountryCode: return {"CountryCode"};
    case K::ContactCity: return {"ContactCity"};
    case K::ContactState: return {"ContactState"};
    case K::ContactPostalCode: return {"ContactPostalCode"};
    case K::ContactCountry: return {"ContactCountry"};
    case K::ContactPhone: return {"ContactPhone"};
    case K::ContactEmail: return {"ContactEmail"};
    case K::ContactWebSite: return {"ContactWebsite"};
    case K::CaptureDateUpdatedByUser: return {"CaptureDate"};
    case K::GPSCoordinate: return {"GPS"};
    case K::Orientation: return {"Orientation"};
    case K::Keywords: return {"HierarchicalKeywords"};
    default: return {};
    }
}

std::optional<fs::path> On1SideCarDefinition::previewFilePath(const fs::path& filesFolder, const std::string& id) {
    if (id.empty() || id.find('/') != std::string::npos || id.find('\0') != std::string::npos || id == "." ||
        id == ".." || id.compare(0, 2, "..") == 0)
        return std::nullopt;
    return filesFolder / id.substr(0, 3) / (id + ".jpg");
}

std::vector<SideCarVersion> On1SideCarDefinition::sideCarVersions() const {
    std::vector<SideCarVersion> versions;
    if (!json_ || !masterPath_)
        return versions;
    const auto* photos = member(&json_->value, "photos");
    if (!photos || !photos->is_object())
        return versions;
    const auto masterExtension = MetaUtilities::lowercased(MetaUtilities::pathExtension(*masterPath_));
    auto self = std::const_pointer_cast<On1SideCarDefinition>(shared_from_this());
    for (const auto& [uuid, entry] : photos->items()) {
        const auto name = asText(member(&entry, "name"));
        if (MetaUtilities::lowercased(MetaUtilities::pathExtension(name)) == masterExtension)
            versions.push_back({uuid, self});
    }
    return versions;
}

std::optional<std::string> On1SideCarDefinition::value(const SideCarVersion& version, SideCarMetadata key) const {
    if (auto delegated = delegatedVersion(*this, version, key))
        return masterXmp()->sideCar->value(*delegated, key);
    if (!json_ || !version.uuid)
        return std::nullopt;
    const auto* at = member(member(member(&json_->value, "photos"), *version.uuid), "metadata");
    for (const auto& name : on1MetadataPath(key))
        at = member(at, name);
    return on1MetadataPath(key).empty() ? std::string() : asText(at);
}

std::optional<std::vector<std::string>> On1SideCarDefinition::values(const SideCarVersion& version,
                                                                     SideCarMetadata key) const {
    if (auto delegated = delegatedVersion(*this, version, key))
        return masterXmp()->sideCar->values(*delegated, key);
    const auto path = on1MetadataPath(key);
    if (!json_ || !version.uuid || path.empty())
        return std::nullopt;
    const auto* at = member(member(member(&json_->value, "photos"), *version.uuid), "metadata");
    for (const auto& name : path)
        at = member(at, name);
    std::vector<std::string> out;
    if (at && at->is_array())
        for (const auto& element : *at)
            out.push_back(asText(&element));
    return out;
}

std::optional<Platform::Date> On1SideCarDefinition::captureDate(const SideCarVersion& version) const {
    // "Tue Mar 07 14:03:21 2023": the weekday, then "MMM dd HH:mm:ss yyyy" read as UTC.
    auto text = value(version, SideCarMetadata::CaptureDateUpdatedByUser);
    if (!text)
        return std::nullopt;
    auto first = text->find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::nullopt;
    auto trimmed = text->substr(first, text->find_last_not_of(" \t") - first + 1);
    auto space = trimmed.find(' ');
    if (space == std::string::npos || space == 0 || space + 1 >= trimmed.size())
        return std::nullopt;
    const auto rest = trimmed.substr(space + 1);
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char month[4] = {};
    int day = 0, h = 0, mi = 0, s = 0, y = 0, used = 0;
    if (std::sscanf(rest.c_str(), "%3s %2d %2d:%2d:%2d %4d%n", month, &day, &h, &mi, &s, &y, &used) != 6 ||
        std::size_t(used) != rest.size())
        return std::nullopt;
    auto it = std::find_if(std::begin(months), std::end(months), [&](const char* m) { return std::string(m) == month; });
    if (it == std::end(months))
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{year{y}, std::chrono::month{unsigned(it - std::begin(months) + 1)}, std::chrono::day{unsigned(day)}};
    if (!date.ok() || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
        return std::nullopt;
    return time_point_cast<Platform::Date::duration>(sys_days(date) + hours(h) + minutes(mi) + seconds(s));
}

std::optional<Platform::Date> On1SideCarDefinition::captureDateUTC(const SideCarVersion& version) const {
    return captureDate(version);
}

std::optional<int> On1SideCarDefinition::captureDateShift(const SideCarVersion& version) const {
    if (!json_)
        return std::nullopt;
    const auto* at = member(member(member(&json_->value, "photos"), version.uuid.value_or("")), "metadata");
    auto number = asInteger(member(at, "CaptureDateOffset"));
    if (!number || *number > INT32_MAX || *number < INT32_MIN)
        return std::nullopt;
    return int(*number);
}

std::optional<Platform::Date> On1SideCarDefinition::lastEditDate(const SideCarVersion&) const {
    std::error_code ec;
    auto time = fs::last_write_time(path_, ec);
    if (ec)
        return std::nullopt;
    return std::chrono::time_point_cast<Platform::Date::duration>(std::chrono::file_clock::to_sys(time));
}

std::optional<PhotoStatusFlag> On1SideCarDefinition::flag(const SideCarVersion& version) const {
    auto text = value(version, SideCarMetadata::Flag);
    if (text == "0")
        return PhotoStatusFlag::none;
    if (text == "2")
        return PhotoStatusFlag::rejected;
    if (text == "4")
        return PhotoStatusFlag::picked;
    return std::nullopt;
}

std::vector<VersionPreview> On1SideCarDefinition::getPreviews(const SideCarVersion& version,
                                                              const SideCarPreviewHelper* helper) const {
    if (!version.uuid || !helper)
        return {};
    auto stack = imageAdjustmentStack(version);
    if (!stack || !changesGeometry(*stack))
        return {};
    auto databases = helper->on1PreviewDatabases();
    auto record = databases ? databases->getPreviewData(*version.uuid) : std::nullopt;
    if (!record || !record->width || !record->height)
        return {};
    auto path = previewFilePath(helper->on1ExportCacheFilesURL(), record->id);
    if (!path)
        return {};
    VersionPreview preview;
    preview.versionUuid = record->id;
    preview.quality = PreviewQuality::largeSize;
    preview.path = path->string();
    preview.imageType = ImageType::JPG;
    preview._orientation = 1;
    preview._profile = Core::CoreColorProfile::ProPhoto();
    preview._width = double(*record->width);
    preview._height = double(*record->height);
    catalogKitLogger()->debug("[VersionPreview] largesize preview {}", path->string());
    return {preview};
}

std::optional<std::vector<std::string>> On1SideCarDefinition::keywords(const SideCarVersion& version) const {
    if (auto delegated = delegatedVersion(*this, version, SideCarMetadata::Keywords))
        return masterXmp()->sideCar->keywords(*delegated);
    return values(version, SideCarMetadata::Keywords);
}

void On1SideCarDefinition::save() { throw CatalogError::make(CatalogError::Code::cannotSave, "not allowed by ON1"); }

bool On1SideCarDefinition::isMasterVersion(const SideCarVersion& version) const {
    if (!json_)
        return false;
    const auto* type = member(member(member(&json_->value, "photos"), version.uuid.value_or("")), "type");
    return static_cast<std::int16_t>(static_cast<long long>(asNumber(type))) == 2;
}

std::shared_ptr<ImageAdjustmentStack> On1SideCarDefinition::imageAdjustmentStack(const SideCarVersion& version) const {
    if (!json_ || !hasSettings(version))
        return nullptr;
    const auto* entry = member(member(&json_->value, "photos"), version.uuid.value_or(""));
    auto name = asText(member(entry, "name"));
    return std::make_shared<On1ImageAdjustmentStack>(name.empty() ? std::nullopt : std::optional<std::string>(name));
}

bool On1SideCarDefinition::hasSettings(const SideCarVersion& version) const {
    if (!json_)
        return false;
    return !isEmpty(member(member(member(&json_->value, "photos"), version.uuid.value_or("")), "settings"));
}

} // namespace CatalogKit
