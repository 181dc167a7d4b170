#pragma once

// The rules of a smart album: criterion lines grouped into blocks, and an
// optional prompt for the text-image search. Stored as JSON text in the
// album's "smartQuery" column.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorePersistence/Database/DatabaseValue.h"
#include "Persistence/Models/UserData/Album/ClipSearchTolerance.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

// How the lines of one block are joined.
enum class InternalLogicRule { all = 0, any = 1, none = 2 };
namespace InternalLogicRules {
const std::array<InternalLogicRule, 3>& allCases();
std::optional<InternalLogicRule> fromRawValue(std::int64_t raw);
std::string localizedName(InternalLogicRule rule);
} // namespace InternalLogicRules

// How a block is joined to the others ("and" and "or" are C++ keywords).
enum class ExternalLogicRule { and_ = 0, or_ = 1 };
namespace ExternalLogicRules {
const std::array<ExternalLogicRule, 2>& allCases();
std::optional<ExternalLogicRule> fromRawValue(std::int64_t raw);
std::string localizedName(ExternalLogicRule rule);
} // namespace ExternalLogicRules

enum class SmartAlbumCriteriaCategory {
    FrequentlyUsed,
    Source,
    Date,
    ImageAnalysis,
    GeoCode,
    Filter,
    File,
    EXIF,
    IPTC,
    Unknow,
};
namespace SmartAlbumCriteriaCategories {
const std::array<SmartAlbumCriteriaCategory, 10>& allCases();
// Every case but Unknow, in case order: what the editor offers.
const std::vector<SmartAlbumCriteriaCategory>& selectableCategories();
std::string rawValue(SmartAlbumCriteriaCategory category);
std::optional<SmartAlbumCriteriaCategory> fromRawValue(std::string_view text);
} // namespace SmartAlbumCriteriaCategories

enum class SmartAlbumOperator {
    Is,
    IsNot,
    EqualTo,
    Different,
    GreaterThan,
    GreaterOrEqualThan,
    LessThan,
    LessOrEqualThan,
    Between,
    NotBetween,
    Exists,
    DoesNotExist,
    NoOperator,
    Contains,
    DoesNotContains,
    StartWith,
    DoesNotStartWith,
    EndWith,
    DoesNotEndWith,
};
namespace SmartAlbumOperators {
std::string rawValue(SmartAlbumOperator op);
std::optional<SmartAlbumOperator> fromRawValue(std::string_view text);
} // namespace SmartAlbumOperators

struct SmartAlbumContent {
    struct LineContent {
        Platform::UUID _id;
        std::int64_t _blockIndex = 0;
        InternalLogicRule internalLogicRule = InternalLogicRule::all;
        ExternalLogicRule externalLogicRule = ExternalLogicRule::and_;
        bool active = true;
        SmartAlbumCriteriaCategory selectedCriteriaCategory = SmartAlbumCriteriaCategory::Unknow;
        std::string selectedCriterion;
        SmartAlbumOperator selectedOperator = SmartAlbumOperator::NoOperator;
        std::optional<std::string> firstValue;
        std::optional<std::string> secondValue;

        struct CodingKeys {
            static constexpr const char* _id = "id";
            static constexpr const char* _blockIndex = "index";
            static constexpr const char* internalLogicRule = "internalRule";
            static constexpr const char* externalLogicRule = "externalRule";
            static constexpr const char* active = "active";
            static constexpr const char* selectedCriteriaCategory = "kind";
            static constexpr const char* selectedCriterion = "criteria";
            static constexpr const char* selectedOperator = "operator";
            static constexpr const char* firstValue = "firstValue";
            static constexpr const char* secondValue = "secondValue";
        };

        LineContent() = default;
        // A line with a new random identifier.
        LineContent(std::int64_t blockIndex, InternalLogicRule internalLogicRule,
                    ExternalLogicRule externalLogicRule, bool active, SmartAlbumCriteriaCategory category,
                    std::string criterion, SmartAlbumOperator op, std::optional<std::string> firstValue,
                    std::optional<std::string> secondValue);
        // The same line under a new random identifier.
        LineContent duplicated() const;
        friend bool operator==(const LineContent&, const LineContent&) = default;
    };

    struct PromptContent {
        std::string value;
        ClipSearchTolerance tolerance = ClipSearchTolerance::Standard;
        std::string language;
        struct CodingKeys {
            static constexpr const char* value = "value";
            static constexpr const char* tolerance = "tolerance";
            static constexpr const char* language = "language";
        };
        friend bool operator==(const PromptContent&, const PromptContent&) = default;
    };

    // A stored line that could not be decoded: kept as it was, with its
    // place among the stored lines, so that writing the rules back loses
    // nothing.
    struct UndecodedLine {
        std::size_t position = 0;
        Platform::JSON json;
        std::string error;
        friend bool operator==(const UndecodedLine& a, const UndecodedLine& b) {
            return a.position == b.position && a.json == b.json;
        }
    };

    std::vector<LineContent> content;
    std::optional<PromptContent> prompt;
    std::vector<UndecodedLine> undecodedLines;

    struct CodingKeys {
        static constexpr const char* content = "criteria";
        static constexpr const char* prompt = "prompt";
    };

    SmartAlbumContent() = default;
    // Keeps the present lines, in order.
    SmartAlbumContent(const std::vector<std::optional<LineContent>>& content,
                      std::optional<PromptContent> prompt);

    // Parses the stored JSON text; throws Platform::DecodingError when the
    // text is no JSON object.
    static SmartAlbumContent fromJSONText(std::string_view text);
    std::string jsonText() const;

    friend bool operator==(const SmartAlbumContent&, const SmartAlbumContent&) = default;
};

void to_json(Platform::JSON& j, const SmartAlbumContent::LineContent& line);
// Throws Platform::DecodingError.
void from_json(const Platform::JSON& j, SmartAlbumContent::LineContent& line);
void to_json(Platform::JSON& j, const SmartAlbumContent::PromptContent& prompt);
void from_json(const Platform::JSON& j, SmartAlbumContent::PromptContent& prompt);
// Tolerant: see the notes in the source.
void to_json(Platform::JSON& j, const SmartAlbumContent& content);
void from_json(const Platform::JSON& j, SmartAlbumContent& content);

} // namespace Persistence

namespace CorePersistence {
// The rules and their parts are stored as their JSON text.
template <> struct DatabaseValueConvertible<Persistence::SmartAlbumContent> {
    static DatabaseValue toDatabaseValue(const Persistence::SmartAlbumContent& v);
    static Persistence::SmartAlbumContent fromDatabaseValue(const DatabaseValue& v);
};
template <> struct DatabaseValueConvertible<Persistence::SmartAlbumContent::LineContent> {
    static DatabaseValue toDatabaseValue(const Persistence::SmartAlbumContent::LineContent& v);
    static Persistence::SmartAlbumContent::LineContent fromDatabaseValue(const DatabaseValue& v);
};
template <> struct DatabaseValueConvertible<Persistence::SmartAlbumContent::PromptContent> {
    static DatabaseValue toDatabaseValue(const Persistence::SmartAlbumContent::PromptContent& v);
    static Persistence::SmartAlbumContent::PromptContent fromDatabaseValue(const DatabaseValue& v);
};
template <> struct DatabaseValueConvertible<Persistence::InternalLogicRule> {
    static DatabaseValue toDatabaseValue(Persistence::InternalLogicRule v);
    static Persistence::InternalLogicRule fromDatabaseValue(const DatabaseValue& v);
};
template <> struct DatabaseValueConvertible<Persistence::ExternalLogicRule> {
    static DatabaseValue toDatabaseValue(Persistence::ExternalLogicRule v);
    static Persistence::ExternalLogicRule fromDatabaseValue(const DatabaseValue& v);
};
template <>
struct DatabaseValueConvertible<Persistence::SmartAlbumCriteriaCategory>
    : TextEnumConvertible<Persistence::SmartAlbumCriteriaCategory,
                          Persistence::SmartAlbumCriteriaCategories::rawValue,
                          Persistence::SmartAlbumCriteriaCategories::fromRawValue> {};
template <>
struct DatabaseValueConvertible<Persistence::SmartAlbumOperator>
    : TextEnumConvertible<Persistence::SmartAlbumOperator, Persistence::SmartAlbumOperators::rawValue,
                          Persistence::SmartAlbumOperators::fromRawValue> {};
} // namespace CorePersistence
