#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UUID.h"

namespace Shared {

enum class FolderNameMatchOperator { is, contains, startsWith, endsWith };

inline constexpr FolderNameMatchOperator kAllFolderNameMatchOperators[] = {
    FolderNameMatchOperator::is, FolderNameMatchOperator::contains, FolderNameMatchOperator::startsWith,
    FolderNameMatchOperator::endsWith};

std::string toString(FolderNameMatchOperator op);
// Exactly the raw values, case-sensitive.
std::optional<FolderNameMatchOperator> folderNameMatchOperatorFromString(std::string_view raw);
void to_json(Platform::JSON& j, FolderNameMatchOperator op);
void from_json(const Platform::JSON& j, FolderNameMatchOperator& op);

// One test on a folder's name (the last component of its path). Names and
// values are compared lower-cased (full Unicode, locale-independent) and
// canonically equivalent; the value is used as typed.
struct FolderExclusionRule {
    Platform::UUID id;
    FolderNameMatchOperator op = FolderNameMatchOperator::is;
    std::string value;
    bool isEnabled = true;

    // A disabled rule or an empty value never matches.
    bool matches(std::string_view folderName) const;

    friend bool operator==(const FolderExclusionRule&, const FolderExclusionRule&) = default;
};

// JSON: {"id": UUID text, "op", "value", "isEnabled"}; every key required.
void to_json(Platform::JSON& j, const FolderExclusionRule& rule);
void from_json(const Platform::JSON& j, FolderExclusionRule& rule);

struct FolderExclusionRules {
    bool isEnabled = false;
    std::vector<FolderExclusionRule> rules;

    // True when the set is on and some rule (visited in order) matches.
    bool excludes(std::string_view folderName) const;

    friend bool operator==(const FolderExclusionRules&, const FolderExclusionRules&) = default;
};

// JSON: {"isEnabled", "rules"}; both required.
void to_json(Platform::JSON& j, const FolderExclusionRules& rules);
void from_json(const Platform::JSON& j, FolderExclusionRules& rules);

// Full Unicode lower-casing (root locale) followed by canonical composition;
// text that is not UTF-8 is returned unchanged.
std::string foldedFolderName(std::string_view text);

} // namespace Shared
