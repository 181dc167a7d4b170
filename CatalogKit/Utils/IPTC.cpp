#include "CatalogKit/Utils/IPTC.h"

#include <nlohmann/json.hpp>

namespace CatalogKit {
namespace {

template <typename T> void put(nlohmann::json& j, const char* key, const std::optional<T>& value) {
    if (value)
        j[key] = *value;
}

void put(nlohmann::json& j, const char* key, const std::optional<Platform::Date>& value) {
    if (value)
        j[key] = Platform::timeIntervalSinceReferenceDate(*value);
}

// A missing key or null is an absent field; a value of another type fails.
void take(const nlohmann::json& j, const char* key, std::optional<std::string>& field) {
    field.reset();
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return;
    if (!it->is_string())
        throw nlohmann::json::type_error::create(
            302, std::string(key) + ": type must be string, but is " + it->type_name(), &*it);
    field = it->get<std::string>();
}

void take(const nlohmann::json& j, const char* key, std::optional<std::vector<std::string>>& field) {
    field.reset();
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return;
    if (!it->is_array())
        throw nlohmann::json::type_error::create(
            302, std::string(key) + ": type must be array, but is " + it->type_name(), &*it);
    std::vector<std::string> list;
    for (const auto& item : *it) {
        if (!item.is_string())
            throw nlohmann::json::type_error::create(
                302, std::string(key) + ": type must be string, but is " + item.type_name(), &item);
        list.push_back(item.get<std::string>());
    }
    field = std::move(list);
}

void take(const nlohmann::json& j, const char* key, std::optional<Platform::Date>& field) {
    field.reset();
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return;
    if (!it->is_number())
        throw nlohmann::json::type_error::create(
            302, std::string(key) + ": type must be number, but is " + it->type_name(), &*it);
    field = Platform::dateWithTimeIntervalSinceReferenceDate(it->get<double>());
}

void requireObject(const nlohmann::json& j) {
    if (!j.is_object())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be object, but is ") + j.type_name(), &j);
}

} // namespace

namespace {
const std::vector<const char*>& ContentKeyTexts() {
    static const std::vector<const char*> texts{
        "headline", "description", "subjectCode", "descriptionWriter", "category", "otherCategories",
        "keywords", "faces",       "events",      "userfields"};
    return texts;
}
} // namespace
std::string IPTC::Content::text(CodingKeys key) {
    return ContentKeyTexts()[static_cast<std::size_t>(key)];
}
std::optional<IPTC::Content::CodingKeys> IPTC::Content::codingKey(const std::string& text) {
    const auto& texts = ContentKeyTexts();
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (text == texts[i])
            return static_cast<CodingKeys>(i);
    return std::nullopt;
}
void to_json(nlohmann::json& j, const IPTC::Content& group) {
    j = nlohmann::json::object();
    put(j, "headline", group.headline);
    put(j, "description", group.description);
    put(j, "subjectCode", group.subjectCode);
    put(j, "descriptionWriter", group.descriptionWriter);
    put(j, "category", group.category);
    put(j, "otherCategories", group.otherCategories);
    put(j, "keywords", group.keywords);
    put(j, "faces", group.faces);
    put(j, "events", group.events);
    put(j, "userfields", group.userfields);
}
void from_json(const nlohmann::json& j, IPTC::Content& group) {
    requireObject(j);
    take(j, "headline", group.headline);
    take(j, "description", group.description);
    take(j, "subjectCode", group.subjectCode);
    take(j, "descriptionWriter", group.descriptionWriter);
    take(j, "category", group.category);
    take(j, "otherCategories", group.otherCategories);
    take(j, "keywords", group.keywords);
    take(j, "faces", group.faces);
    take(j, "events", group.events);
    take(j, "userfields", group.userfields);
}

namespace {
const std::vector<const char*>& ContactKeyTexts() {
    static const std::vector<const char*> texts{"creator",    "jobTitle", "address", "city",  "stateProvince",
                                                "postalCode", "country",  "phone",   "email", "website"};
    return texts;
}
} // namespace
std::string IPTC::Contact::text(CodingKeys key) {
    return ContactKeyTexts()[static_cast<std::size_t>(key)];
}
std::optional<IPTC::Contact::CodingKeys> IPTC::Contact::codingKey(const std::string& text) {
    const auto& texts = ContactKeyTexts();
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (text == texts[i])
            return static_cast<CodingKeys>(i);
    return std::nullopt;
}
void to_json(nlohmann::json& j, const IPTC::Contact& group) {
    j = nlohmann::json::object();
    put(j, "creator", group.creator);
    put(j, "jobTitle", group.jobTitle);
    put(j, "address", group.address);
    put(j, "city", group.city);
    put(j, "stateProvince", group.stateProvince);
    put(j, "postalCode", group.postalCode);
    put(j, "country", group.country);
    put(j, "phone", group.phone);
    put(j, "email", group.email);
    put(j, "website", group.website);
}
void from_json(const nlohmann::json& j, IPTC::Contact& group) {
    requireObject(j);
    take(j, "creator", group.creator);
    take(j, "jobTitle", group.jobTitle);
    take(j, "address", group.address);
    take(j, "city", group.city);
    take(j, "stateProvince", group.stateProvince);
    take(j, "postalCode", group.postalCode);
    take(j, "country", group.country);
    take(j, "phone", group.phone);
    take(j, "email", group.email);
    take(j, "website", group.website);
}

namespace {
const std::vector<const char*>& ImageKeyTexts() {
    static const std::vector<const char*> texts{"dateCreated",   "application", "intellectualGenre",
                                                "iptcScene",     "location",    "city",
                                                "stateProvince", "country",     "countryIsoCode"};
    return texts;
}
} // namespace
std::string IPTC::Image::text(CodingKeys key) {
    return ImageKeyTexts()[static_cast<std::size_t>(key)];
}
std::optional<IPTC::Image::CodingKeys> IPTC::Image::codingKey(const std::string& text) {
    const auto& texts = ImageKeyTexts();
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (text == texts[i])
            return static_cast<CodingKeys>(i);
    return std::nullopt;
}
void to_json(nlohmann::json& j, const IPTC::Image& group) {
    j = nlohmann::json::object();
    put(j, "dateCreated", group.dateCreated);
    put(j, "application", group.application);
    put(j, "intellectualGenre", group.intellectualGenre);
    put(j, "iptcScene", group.iptcScene);
    put(j, "location", group.location);
    put(j, "city", group.city);
    put(j, "stateProvince", group.stateProvince);
    put(j, "country", group.country);
    put(j, "countryIsoCode", group.countryIsoCode);
}
void from_json(const nlohmann::json& j, IPTC::Image& group) {
    requireObject(j);
    take(j, "dateCreated", group.dateCreated);
    take(j, "application", group.application);
    take(j, "intellectualGenre", group.intellectualGenre);
    take(j, "iptcScene", group.iptcScene);
    take(j, "location", group.location);
    take(j, "city", group.city);
    take(j, "stateProvince", group.stateProvince);
    take(j, "country", group.country);
    take(j, "countryIsoCode", group.countryIsoCode);
}

namespace {
const std::vector<const char*>& StatusKeyTexts() {
    static const std::vector<const char*> texts{"title", "jobIdentifier", "instructions", "creditLine",
                                                "source"};
    return texts;
}
} // namespace
std::string IPTC::Status::text(CodingKeys key) {
    return StatusKeyTexts()[static_cast<std::size_t>(key)];
}
std::optional<IPTC::Status::CodingKeys> IPTC::Status::codingKey(const std::string& text) {
    const auto& texts = StatusKeyTexts();
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (text == texts[i])
            return static_cast<CodingKeys>(i);
    return std::nullopt;
}
void to_json(nlohmann::json& j, const IPTC::Status& group) {
    j = nlohmann::json::object();
    put(j, "title", group.title);
    put(j, "jobIdentifier", group.jobIdentifier);
    put(j, "instructions", group.instructions);
    put(j, "creditLine", group.creditLine);
    put(j, "source", group.source);
}
void from_json(const nlohmann::json& j, IPTC::Status& group) {
    requireObject(j);
    take(j, "title", group.title);
    take(j, "jobIdentifier", group.jobIdentifier);
    take(j, "instructions", group.instructions);
    take(j, "creditLine", group.creditLine);
    take(j, "source", group.source);
}

namespace {
const std::vector<const char*>& CopyrightKeyTexts() {
    static const std::vector<const char*> texts{"copyright", "usageTerms", "copyrightInfoUrl"};
    return texts;
}
} // namespace
std::string IPTC::Copyright::text(CodingKeys key) {
    return CopyrightKeyTexts()[static_cast<std::size_t>(key)];
}
std::optional<IPTC::Copyright::CodingKeys> IPTC::Copyright::codingKey(const std::string& text) {
    const auto& texts = CopyrightKeyTexts();
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (text == texts[i])
            return static_cast<CodingKeys>(i);
    return std::nullopt;
}
void to_json(nlohmann::json& j, const IPTC::Copyright& group) {
    j = nlohmann::json::object();
    put(j, "copyright", group.copyright);
    put(j, "usageTerms", group.usageTerms);
    put(j, "copyrightInfoUrl", group.copyrightInfoUrl);
}
void from_json(const nlohmann::json& j, IPTC::Copyright& group) {
    requireObject(j);
    take(j, "copyright", group.copyright);
    take(j, "usageTerms", group.usageTerms);
    take(j, "copyrightInfoUrl", group.copyrightInfoUrl);
}

namespace {
const std::vector<const char*>& ExtendedIPTCKeyTexts() {
    static const std::vector<const char*> texts{"peopleShown", "event"};
    return texts;
}
} // namespace
std::string IPTC::ExtendedIPTC::text(CodingKeys key) {
    return ExtendedIPTCKeyTexts()[static_cast<std::size_t>(key)];
}
std::optional<IPTC::ExtendedIPTC::CodingKeys> IPTC::ExtendedIPTC::codingKey(const std::string& text) {
    const auto& texts = ExtendedIPTCKeyTexts();
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (text == texts[i])
            return static_cast<CodingKeys>(i);
    return std::nullopt;
}
void to_json(nlohmann::json& j, const IPTC::ExtendedIPTC& group) {
    j = nlohmann::json::object();
    put(j, "peopleShown", group.peopleShown);
    put(j, "event", group.event);
}
void from_json(const nlohmann::json& j, IPTC::ExtendedIPTC& group) {
    requireObject(j);
    take(j, "peopleShown", group.peopleShown);
    take(j, "event", group.event);
}

void to_json(nlohmann::json& j, const IPTC& iptc) {
    j = nlohmann::json::object();
    j["content"] = iptc.content;
    j["contact"] = iptc.contact;
    j["image"] = iptc.image;
    j["status"] = iptc.status;
    j["copyright"] = iptc.copyright;
    j["extended"] = iptc.extended;
}
void from_json(const nlohmann::json& j, IPTC& iptc) {
    requireObject(j);
    j.at("content").get_to(iptc.content);
    j.at("contact").get_to(iptc.contact);
    j.at("image").get_to(iptc.image);
    j.at("status").get_to(iptc.status);
    j.at("copyright").get_to(iptc.copyright);
    j.at("extended").get_to(iptc.extended);
}

} // namespace CatalogKit
