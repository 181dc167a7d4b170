#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarDefinition.h"

#include <algorithm>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "CatalogKit/TavikCatalogKitModule.h"

namespace CatalogKit {

std::filesystem::path SideCarPreviewHelper::on1ExportCacheFilesURL() const {
    return TavikCatalogKitModule::on1ExportCacheFilesURL();
}

IPTC iptcFromSideCarVersion(const SideCarVersion& version) {
    IPTC iptc;
    if (!version.sideCarDef)
        return iptc;
    const auto& def = *version.sideCarDef;
    using K = SideCarMetadata;
    auto text = [&](K key) { return def.value(version, key); };
    auto one = [&](K key) -> std::optional<std::vector<std::string>> {
        if (auto value = text(key))
            return std::vector<std::string>{*value};
        return std::nullopt;
    };
    iptc.content.headline = text(K::Headline);
    iptc.content.description = text(K::Description);
    iptc.content.descriptionWriter = one(K::DescriptionWriter);
    if (auto paths = def.keywords(version)) {
        std::vector<std::string> levels;
        for (const auto& path : *paths) {
            std::size_t start = 0;
            while (start <= path.size()) {
                auto bar = path.find('|', start);
                auto level = path.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
                if (!level.empty() && std::find(levels.begin(), levels.end(), level) == levels.end())
                    levels.push_back(level);
                if (bar == std::string::npos)
                    break;
                start = bar + 1;
            }
        }
        iptc.content.keywords = levels;
    }
    iptc.content.faces = def.values(version, K::Faces);
    iptc.contact.creator = def.values(version, K::ContactCreator);
    iptc.contact.jobTitle = text(K::JobTitle);
    iptc.contact.city = text(K::ContactCity);
    iptc.contact.stateProvince = text(K::ContactState);
    iptc.contact.postalCode = text(K::ContactPostalCode);
    iptc.contact.country = text(K::ContactCountry);
    iptc.contact.phone = text(K::ContactPhone);
    iptc.contact.email = text(K::ContactEmail);
    iptc.contact.website = text(K::ContactWebSite);
    iptc.image.location = text(K::ImageLocation);
    iptc.image.city = text(K::ImageCity);
    iptc.image.stateProvince = text(K::ImageState);
    iptc.image.country = text(K::ImageCountry);
    iptc.image.countryIsoCode = text(K::ImageCountryCode);
    iptc.image.intellectualGenre = one(K::IntelectuelGenre);
    iptc.status.title = text(K::Title);
    iptc.status.jobIdentifier = text(K::JobIdentifier);
    iptc.status.instructions = text(K::Instructions);
    iptc.status.source = text(K::Source);
    iptc.status.creditLine = one(K::CreditLine);
    iptc.copyright.copyright = text(K::Copyright);
    iptc.copyright.usageTerms = text(K::UsageTerms);
    iptc.copyright.copyrightInfoUrl = text(K::CopyrightInfoUrl);
    iptc.extended.peopleShown = iptc.content.faces;
    return iptc;
}

void setCoordinatesFromDMS(ExifGPS& gps, const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher reads the input in place, so it must outlive the matcher.
    const auto input = icu::UnicodeString::fromUTF8(text);
    icu::RegexMatcher matcher(
        icu::UnicodeString::fromUTF8(
            "(\\d+)[\u00b0](\\d+)['](\\d+.\\d+)[\"]\\s([NS])\\s(\\d+)[\u00b0](\\d+)['](\\d+.\\d+)[\"]\\s([EW])"),
        input, 0, status);
    if (U_FAILURE(status) || !matcher.find(status) || U_FAILURE(status))
        return;
    std::vector<std::string> groups;
    for (int i = 1; i <= 8; ++i) {
        auto group = matcher.group(i, status);
        if (U_FAILURE(status))
            return;
        std::string out;
        group.toUTF8String(out);
        groups.push_back(out);
    }
    auto number = [](const std::string& value) -> std::optional<double> {
        try {
            std::size_t used = 0;
            double d = std::stod(value, &used);
            return used == value.size() ? std::optional<double>(d) : std::nullopt;
        } catch (...) {
            return std::nullopt;
        }
    };
    auto minutes = [&](int at) { return number(groups[at]).value_or(0) + number(groups[at + 1]).value_or(0) / 60; };
    gps.setLatitude(number(groups[0]), minutes(1), groups[3]);
    gps.setLongitude(number(groups[4]), minutes(5), groups[7]);
}

bool readsFromMasterXmp(SideCarMetadata key) {
    using K = SideCarMetadata;
    switch (key) {
    case K::Flag:
    case K::CaptureDateUpdatedByUser:
    case K::Favorite:
    case K::LastEditDate:
    case K::Orientation:
    case K::CreatorTool: return false;
    default: return true;
    }
}

std::vector<std::string> statusFlagKeywords(PhotoStatusFlag flag, const std::optional<std::vector<std::string>>& keywords) {
    std::vector<std::string> out;
    for (const auto& keyword : keywords.value_or(std::vector<std::string>{}))
        if (keyword != "Rejected in Quillo" && keyword != "Picked in Quillo")
            out.push_back(keyword);
    if (flag == PhotoStatusFlag::rejected)
        out.emplace_back("Rejected in Quillo");
    else if (flag == PhotoStatusFlag::picked)
        out.emplace_back("Picked in Quillo");
    return out;
}

} // namespace CatalogKit
