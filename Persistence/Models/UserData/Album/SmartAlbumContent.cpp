#include "Persistence/Models/UserData/Album/SmartAlbumContent.h"

#include <algorithm>
#include <utility>

#include "CorePersistence/CorePersistenceModule.h"
#include "Persistence/Resources/PersistenceStrings.h"

namespace Persistence {

using Platform::DecodingError;
using Platform::JSON;

// ClipSearchTolerance ------------------------------------------------------

std::optional<ClipSearchTolerance> ClipSearchTolerances::fromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<ClipSearchTolerance>(raw);
}

const std::array<ClipSearchTolerance, 4>& ClipSearchTolerances::allCases() {
    static const std::array<ClipSearchTolerance, 4> cases{
        ClipSearchTolerance::Close, ClipSearchTolerance::Standard, ClipSearchTolerance::Tolerant,
        ClipSearchTolerance::VeryTolerant};
    return cases;
}

void to_json(JSON& j, ClipSearchTolerance tolerance) {
    j = static_cast<std::int64_t>(tolerance);
}

void from_json(const JSON& j, ClipSearchTolerance& tolerance) {
    if (!j.is_number_integer())
        throw DecodingError(DecodingError::Code::typeMismatch, "tolerance is not an integer");
    auto t = ClipSearchTolerances::fromRawValue(j.get<std::int64_t>());
    if (!t)
        throw DecodingError(DecodingError::Code::dataCorrupted, "no tolerance has the raw value " + j.dump());
    tolerance = *t;
}

// Logic rules ---------------------------------------------------------------

const std::array<InternalLogicRule, 3>& InternalLogicRules::allCases() {
    static const std::array<InternalLogicRule, 3> cases{InternalLogicRule::all, InternalLogicRule::any,
                                                        InternalLogicRule::none};
    return cases;
}

std::optional<InternalLogicRule> InternalLogicRules::fromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<InternalLogicRule>(raw);
}

std::string InternalLogicRules::localizedName(InternalLogicRule rule) {
    switch (rule) {
    case InternalLogicRule::all:
        return localizedString("SmartAlbum.InternalBlockConnection.all");
    case InternalLogicRule::any:
        return localizedString("SmartAlbum.InternalBlockConnection.any");
    case InternalLogicRule::none:
        return localizedString("SmartAlbum.InternalBlockConnection.none");
    }
    return {};
}

const std::array<ExternalLogicRule, 2>& ExternalLogicRules::allCases() {
    static const std::array<ExternalLogicRule, 2> cases{ExternalLogicRule::and_, ExternalLogicRule::or_};
    return cases;
}

std::optional<ExternalLogicRule> ExternalLogicRules::fromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 1)
        return std::nullopt;
    return static_cast<ExternalLogicRule>(raw);
}

std::string ExternalLogicRules::localizedName(ExternalLogicRule rule) {
    return localizedString(rule == ExternalLogicRule::and_ ? "SmartAlbum.ExternalBlockConnection.and"
                                                           : "SmartAlbum.ExternalBlockConnection.or");
}

// Categories and operators --------------------------------------------------

namespace {
using Category = SmartAlbumCriteriaCategory;
const std::array<std::pair<Category, const char*>, 10> kCategories{{
    {Category::FrequentlyUsed, "FrequentlyUsed"},
    {Category::Source, "Source"},
    {Category::Date, "Date"},
    {Category::ImageAnalysis, "ImageAnalysis"},
    {Category::GeoCode, "GeoCode"},
    {Category::Filter, "Filter"},
    {Category::File, "File"},
    {Category::EXIF, "EXIF"},
    {Category::IPTC, "IPTC"},
    {Category::Unknow, "Unknow"},
}};

using Op = SmartAlbumOperator;
const std::array<std::pair<Op, const char*>, 19> kOperators{{
    {Op::Is, "Is"},
    {Op::IsNot, "Is not"},
    {Op::EqualTo, "="},
    {Op::Different, "<>"},
    {Op::GreaterThan, ">"},
    {Op::GreaterOrEqualThan, "\xE2\x89\xA5"},
    {Op::LessThan, "<"},
    {Op::LessOrEqualThan, "\xE2\x89\xA4"},
    {Op::Between, "Between"},
    {Op::NotBetween, "Not between"},
    {Op::Exists, "Exists"},
    {Op::DoesNotExist, "DoesNotExist"},
    {Op::NoOperator, "None"},
    {Op::Contains, "Contains"},
    {Op::DoesNotContains, "DoesNotContains"},
    {Op::StartWith, "StartWith"},
    {Op::DoesNotStartWith, "DoesNotStartWith"},
    {Op::EndWith, "EndWith"},
    {Op::DoesNotEndWith, "DoesNotEndWith"},
}};

template <typename E, std::size_t N>
std::string rawOf(const std::array<std::pair<E, const char*>, N>& table, E value) {
    for (const auto& [e, raw] : table)
        if (e == value)
            return raw;
    return {};
}

template <typename E, std::size_t N>
std::optional<E> caseOf(const std::array<std::pair<E, const char*>, N>& table, std::string_view text) {
    for (const auto& [e, raw] : table)
        if (text == raw)
            return e;
    return std::nullopt;
}
} // namespace

const std::array<SmartAlbumCriteriaCategory, 10>& SmartAlbumCriteriaCategories::allCases() {
    static const std::array<SmartAlbumCriteriaCategory, 10> cases = [] {
        std::array<SmartAlbumCriteriaCategory, 10> out{};
        for (std::size_t i = 0; i < kCategories.size(); ++i)
            out[i] = kCategories[i].first;
        return out;
    }();
    return cases;
}

const std::vector<SmartAlbumCriteriaCategory>& SmartAlbumCriteriaCategories::selectableCategories() {
    static const std::vector<SmartAlbumCriteriaCategory> cases = [] {
        std::vector<SmartAlbumCriteriaCategory> out;
        for (auto c : allCases())
            if (c != SmartAlbumCriteriaCategory::Unknow)
                out.push_back(c);
        return out;
    }();
    return cases;
}

std::string SmartAlbumCriteriaCategories::rawValue(SmartAlbumCriteriaCategory category) {
    return rawOf(kCategories, category);
}

std::optional<SmartAlbumCriteriaCategory> SmartAlbumCriteriaCategories::fromRawValue(std::string_view text) {
    return caseOf(kCategories, text);
}

std::string SmartAlbumOperators::rawValue(SmartAlbumOperator op) {
    return rawOf(kOperators, op);
}

std::optional<SmartAlbumOperator> SmartAlbumOperators::fromRawValue(std::string_view text) {
    return caseOf(kOperators, text);
}

// Lines ------------------------------------------------------------------------

SmartAlbumContent::LineContent::LineContent(std::int64_t blockIndex, InternalLogicRule internalLogicRule,
                                            ExternalLogicRule externalLogicRule, bool active,
                                            SmartAlbumCriteriaCategory category, std::string criterion,
                                            SmartAlbumOperator op, std::optional<std::string> firstValue,
                                            std::optional<std::string> secondValue)
    : _id(Platform::UUID()), _blockIndex(blockIndex), internalLogicRule(internalLogicRule),
      externalLogicRule(externalLogicRule), active(active), selectedCriteriaCategory(category),
      selectedCriterion(std::move(criterion)), selectedOperator(op), firstValue(std::move(firstValue)),
      secondValue(std::move(secondValue)) {}

SmartAlbumContent::LineContent SmartAlbumContent::LineContent::duplicated() const {
    LineContent copy = *this;
    copy._id = Platform::UUID();
    return copy;
}

namespace {

const JSON& required(const JSON& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end())
        throw DecodingError(DecodingError::Code::keyNotFound,
                            std::string("No value associated with key \"") + key + "\"");
    if (it->is_null())
        throw DecodingError(DecodingError::Code::typeMismatch,
                            std::string("Null found under key \"") + key + "\"");
    return *it;
}

std::int64_t requiredInteger(const JSON& j, const char* key) {
    const JSON& v = required(j, key);
    if (!v.is_number_integer())
        throw DecodingError(DecodingError::Code::typeMismatch,
                            std::string("Expected an integer under \"") + key + "\"");
    return v.get<std::int64_t>();
}

std::string requiredText(const JSON& j, const char* key) {
    const JSON& v = required(j, key);
    if (!v.is_string())
        throw DecodingError(DecodingError::Code::typeMismatch,
                            std::string("Expected a text under \"") + key + "\"");
    return v.get<std::string>();
}

// A missing key, a null or a value of another type gives no text.
std::optional<std::string> lenientText(const JSON& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

SmartAlbumCriteriaCategory decodeCategory(const JSON& j) {
    const std::string text =
        requiredText(j, SmartAlbumContent::LineContent::CodingKeys::selectedCriteriaCategory);
    if (auto category = SmartAlbumCriteriaCategories::fromRawValue(text))
        return *category;
    // Categories of earlier versions.
    if (text == "Panorama" || text == "AI")
        return SmartAlbumCriteriaCategory::ImageAnalysis;
    // Any other text would silently change what the rule selects.
    throw DecodingError(DecodingError::Code::dataCorrupted,
                        "Unknown smart album criteria kind \"" + text + "\"");
}

} // namespace

void to_json(JSON& j, const SmartAlbumContent::LineContent& line) {
    using K = SmartAlbumContent::LineContent::CodingKeys;
    j = JSON::object();
    j[K::_id] = line._id.uuidString();
    j[K::_blockIndex] = line._blockIndex;
    j[K::internalLogicRule] = static_cast<std::int64_t>(line.internalLogicRule);
    j[K::externalLogicRule] = static_cast<std::int64_t>(line.externalLogicRule);
    j[K::active] = line.active;
    j[K::selectedCriteriaCategory] = SmartAlbumCriteriaCategories::rawValue(line.selectedCriteriaCategory);
    j[K::selectedCriterion] = line.selectedCriterion;
    j[K::selectedOperator] = SmartAlbumOperators::rawValue(line.selectedOperator);
    if (line.firstValue)
        j[K::firstValue] = *line.firstValue;
    if (line.secondValue)
        j[K::secondValue] = *line.secondValue;
}

void from_json(const JSON& j, SmartAlbumContent::LineContent& line) {
    using K = SmartAlbumContent::LineContent::CodingKeys;
    if (!j.is_object())
        throw DecodingError(DecodingError::Code::typeMismatch, "A smart album line is not an object");
    line.selectedCriteriaCategory = decodeCategory(j);
    auto id = Platform::UUID::fromString(requiredText(j, K::_id));
    if (!id)
        throw DecodingError(DecodingError::Code::dataCorrupted, "The line identifier is not a UUID");
    line._id = *id;
    line._blockIndex = requiredInteger(j, K::_blockIndex);
    auto internal = InternalLogicRules::fromRawValue(requiredInteger(j, K::internalLogicRule));
    if (!internal)
        throw DecodingError(DecodingError::Code::dataCorrupted, "Unknown internal rule");
    line.internalLogicRule = *internal;
    auto external = ExternalLogicRules::fromRawValue(requiredInteger(j, K::externalLogicRule));
    if (!external)
        throw DecodingError(DecodingError::Code::dataCorrupted, "Unknown external rule");
    line.externalLogicRule = *external;
    const JSON& active = required(j, K::active);
    if (!active.is_boolean())
        throw DecodingError(DecodingError::Code::typeMismatch, "Expected a boolean under \"active\"");
    line.active = active.get<bool>();
    line.selectedCriterion = requiredText(j, K::selectedCriterion);
    const std::string op = requiredText(j, K::selectedOperator);
    auto parsed = SmartAlbumOperators::fromRawValue(op);
    if (!parsed)
        throw DecodingError(DecodingError::Code::dataCorrupted,
                            "Unknown smart album operator \"" + op + "\"");
    line.selectedOperator = *parsed;
    line.firstValue = lenientText(j, K::firstValue);
    line.secondValue = lenientText(j, K::secondValue);
}

void to_json(JSON& j, const SmartAlbumContent::PromptContent& prompt) {
    using K = SmartAlbumContent::PromptContent::CodingKeys;
    j = JSON::object();
    j[K::value] = prompt.value;
    j[K::tolerance] = prompt.tolerance;
    j[K::language] = prompt.language;
}

void from_json(const JSON& j, SmartAlbumContent::PromptContent& prompt) {
    using K = SmartAlbumContent::PromptContent::CodingKeys;
    if (!j.is_object())
        throw DecodingError(DecodingError::Code::typeMismatch, "The prompt is not an object");
    prompt.value = requiredText(j, K::value);
    from_json(required(j, K::tolerance), prompt.tolerance);
    prompt.language = requiredText(j, K::language);
}

// Content ------------------------------------------------------------------------

SmartAlbumContent::SmartAlbumContent(const std::vector<std::optional<LineContent>>& lines,
                                     std::optional<PromptContent> prompt)
    : prompt(std::move(prompt)) {
    for (const auto& line : lines)
        if (line)
            content.push_back(*line);
}

void to_json(JSON& j, const SmartAlbumContent& content) {
    JSON lines = JSON::array();
    for (const auto& line : content.content)
        lines.push_back(line);
    // Lines that could not be read go back where they were.
    for (const auto& kept : content.undecodedLines) {
        const std::size_t at = std::min(kept.position, lines.size());
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), kept.json);
    }
    j = JSON::object();
    j[SmartAlbumContent::CodingKeys::content] = std::move(lines);
    j[SmartAlbumContent::CodingKeys::prompt] = content.prompt ? JSON(*content.prompt) : JSON(nullptr);
}

// A line that cannot be read is logged and kept unchanged; it never costs the
// album its other rules. Only a value that is no object fails.
void from_json(const JSON& j, SmartAlbumContent& content) {
    if (!j.is_object())
        throw DecodingError(DecodingError::Code::typeMismatch, "The smart album content is not an object");
    content = SmartAlbumContent();
    auto log = CorePersistence::logger();
    auto criteria = j.find(SmartAlbumContent::CodingKeys::content);
    if (criteria == j.end() || !criteria->is_array()) {
        const std::string error = criteria == j.end() ? "No value associated with key \"criteria\""
                                                      : "Expected an array under \"criteria\"";
        log->logMessage(Platform::LogLevel::error,
                        "Could not decode the Smart Album content because of error: " + error +
                            ". Resetting to empty content");
    } else {
        for (std::size_t i = 0; i < criteria->size(); ++i) {
            const JSON& stored = (*criteria)[i];
            try {
                content.content.push_back(stored.get<SmartAlbumContent::LineContent>());
            } catch (const std::exception& e) {
                log->logMessage(Platform::LogLevel::error,
                                "Could not decode the Smart Album rule at position " + std::to_string(i) +
                                    " because of error: " + e.what() + ". Keeping it unchanged");
                content.undecodedLines.push_back({i, stored, e.what()});
            }
        }
    }
    auto prompt = j.find(SmartAlbumContent::CodingKeys::prompt);
    if (prompt != j.end() && !prompt->is_null()) {
        try {
            content.prompt = prompt->get<SmartAlbumContent::PromptContent>();
        } catch (const std::exception&) {
            log->logMessage(Platform::LogLevel::error,
                            "Could not decode the Smart Album prompt content. Resetting to empty prompt");
            content.prompt.reset();
        }
    }
}

SmartAlbumContent SmartAlbumContent::fromJSONText(std::string_view text) {
    JSON j;
    try {
        j = JSON::parse(text);
    } catch (const std::exception& e) {
        throw DecodingError(DecodingError::Code::dataCorrupted,
                            std::string("The smart album content is no JSON: ") + e.what());
    }
    return j.get<SmartAlbumContent>();
}

std::string SmartAlbumContent::jsonText() const {
    return JSON(*this).dump();
}

} // namespace Persistence

namespace CorePersistence {

namespace {
template <typename T> T decodeStoredJSON(const DatabaseValue& v, const char* what) {
    const std::string text = DatabaseValueConvertible<std::string>::fromDatabaseValue(v);
    try {
        return Platform::JSON::parse(text).get<T>();
    } catch (const std::exception&) {
        throwConversionError(v, what);
    }
}
} // namespace

DatabaseValue DatabaseValueConvertible<Persistence::SmartAlbumContent>::toDatabaseValue(
    const Persistence::SmartAlbumContent& v) {
    return DatabaseValue(DatabaseValue::Storage(v.jsonText()));
}

Persistence::SmartAlbumContent
DatabaseValueConvertible<Persistence::SmartAlbumContent>::fromDatabaseValue(const DatabaseValue& v) {
    return decodeStoredJSON<Persistence::SmartAlbumContent>(v, "smart album content");
}

DatabaseValue DatabaseValueConvertible<Persistence::SmartAlbumContent::LineContent>::toDatabaseValue(
    const Persistence::SmartAlbumContent::LineContent& v) {
    return DatabaseValue(DatabaseValue::Storage(Platform::JSON(v).dump()));
}

Persistence::SmartAlbumContent::LineContent
DatabaseValueConvertible<Persistence::SmartAlbumContent::LineContent>::fromDatabaseValue(
    const DatabaseValue& v) {
    return decodeStoredJSON<Persistence::SmartAlbumContent::LineContent>(v, "smart album line");
}

DatabaseValue DatabaseValueConvertible<Persistence::SmartAlbumContent::PromptContent>::toDatabaseValue(
    const Persistence::SmartAlbumContent::PromptContent& v) {
    return DatabaseValue(DatabaseValue::Storage(Platform::JSON(v).dump()));
}

Persistence::SmartAlbumContent::PromptContent
DatabaseValueConvertible<Persistence::SmartAlbumContent::PromptContent>::fromDatabaseValue(
    const DatabaseValue& v) {
    return decodeStoredJSON<Persistence::SmartAlbumContent::PromptContent>(v, "smart album prompt");
}

DatabaseValue
DatabaseValueConvertible<Persistence::InternalLogicRule>::toDatabaseValue(Persistence::InternalLogicRule v) {
    return DatabaseValue(DatabaseValue::Storage(static_cast<std::int64_t>(v)));
}

Persistence::InternalLogicRule
DatabaseValueConvertible<Persistence::InternalLogicRule>::fromDatabaseValue(const DatabaseValue& v) {
    auto rule = Persistence::InternalLogicRules::fromRawValue(
        DatabaseValueConvertible<std::int64_t>::fromDatabaseValue(v));
    if (!rule)
        throwConversionError(v, "internal logic rule");
    return *rule;
}

DatabaseValue
DatabaseValueConvertible<Persistence::ExternalLogicRule>::toDatabaseValue(Persistence::ExternalLogicRule v) {
    return DatabaseValue(DatabaseValue::Storage(static_cast<std::int64_t>(v)));
}

Persistence::ExternalLogicRule
DatabaseValueConvertible<Persistence::ExternalLogicRule>::fromDatabaseValue(const DatabaseValue& v) {
    auto rule = Persistence::ExternalLogicRules::fromRawValue(
        DatabaseValueConvertible<std::int64_t>::fromDatabaseValue(v));
    if (!rule)
        throwConversionError(v, "external logic rule");
    return *rule;
}

} // namespace CorePersistence
