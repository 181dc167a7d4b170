/*
 * Decides by name whether a folder is excluded, and carries the rules to and from JSON. The rule
 * set asks its rules one after another, and a rule folds both the folder's name and its own value
 * before comparing them, so case and composition do not count. Operators are stored as their
 * texts, and reading searches those same texts. No state is shared between calls.
 */
#include "Shared/SourceConfiguration/FolderExclusionRules.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace Shared {

std::string toString(FolderNameMatchOperator op) {
    switch (op) {
    case FolderNameMatchOperator::is:
        return "is";
    case FolderNameMatchOperator::contains:
        return "contains";
    case FolderNameMatchOperator::startsWith:
        return "startsWith";
    case FolderNameMatchOperator::endsWith:
        return "endsWith";
    }
    return {};
}

// A new operator must be added both to toString and to the list walked here, or its stored text
// will not be read back.
std::optional<FolderNameMatchOperator> folderNameMatchOperatorFromString(std::string_view raw) {
    for (auto op : kAllFolderNameMatchOperators)
        if (toString(op) == raw)
            return op;
    return std::nullopt;
}

void to_json(Platform::JSON& j, FolderNameMatchOperator op) {
    j = toString(op);
}

void from_json(const Platform::JSON& j, FolderNameMatchOperator& op) {
    auto raw = j.get<std::string>();
    auto parsed = folderNameMatchOperatorFromString(raw);
    // An unknown text throws, which ends the decoding of the whole list the rule stands in.
    if (!parsed)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      "Cannot initialize FolderNameMatchOperator from invalid String value " +
                                          raw);
    op = *parsed;
}

std::string foldedFolderName(std::string_view text) {
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (unicode.isBogus())
        return std::string(text);
    // Lower-casing comes before composition: "E" plus a combining acute becomes "e" plus the
    // accent and then the single "é", the same result as for a precomposed "É".
    unicode.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    auto nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        // If composition fails, the lower-cased text is still used.
        auto normalized = nfc->normalize(unicode, status);
        if (U_SUCCESS(status))
            unicode = normalized;
    }
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool FolderExclusionRule::matches(std::string_view folderName) const {
    // An empty needle is contained in every name, so without this test a rule with no value could
    // exclude every folder.
    if (!isEnabled || value.empty())
        return false;
    auto name = foldedFolderName(folderName);
    auto needle = foldedFolderName(value);
    // A value of "Cache" matches "MyCACHE" under contains and endsWith, but not under is or
    // startsWith.
    switch (op) {
    case FolderNameMatchOperator::is:
        return name == needle;
    case FolderNameMatchOperator::contains:
        return name.find(needle) != std::string::npos;
    case FolderNameMatchOperator::startsWith:
        return name.starts_with(needle);
    case FolderNameMatchOperator::endsWith:
        return name.ends_with(needle);
    }
    return false;
}

bool FolderExclusionRules::excludes(std::string_view folderName) const {
    if (!isEnabled)
        return false;
    for (const auto& rule : rules)
        if (rule.matches(folderName))
            return true;
    return false;
}

void to_json(Platform::JSON& j, const FolderExclusionRule& rule) {
    j = Platform::JSON::object();
    j["id"] = rule.id;
    j["op"] = rule.op;
    j["value"] = rule.value;
    j["isEnabled"] = rule.isEnabled;
}

void from_json(const Platform::JSON& j, FolderExclusionRule& rule) {
    rule.id = j.at("id").get<Platform::UUID>();
    rule.op = j.at("op").get<FolderNameMatchOperator>();
    rule.value = j.at("value").get<std::string>();
    rule.isEnabled = j.at("isEnabled").get<bool>();
}

void to_json(Platform::JSON& j, const FolderExclusionRules& rules) {
    j = Platform::JSON::object();
    j["isEnabled"] = rules.isEnabled;
    j["rules"] = rules.rules;
}

void from_json(const Platform::JSON& j, FolderExclusionRules& rules) {
    rules.isEnabled = j.at("isEnabled").get<bool>();
    rules.rules = j.at("rules").get<std::vector<FolderExclusionRule>>();
}

} // namespace Shared
