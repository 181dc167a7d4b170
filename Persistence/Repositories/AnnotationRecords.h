#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

using CorePersistence::column;

// A keyword of the user (user-data table "keyword").
struct UserKeyword {
    std::optional<std::int64_t> id;
    std::string internalUuid;
    std::string name;
    std::optional<std::int64_t> referenceKeywordId;
    std::optional<std::string> customName;

    static constexpr const char* databaseTableName = "keyword";
    static auto databaseColumns() {
        return std::tuple{column("id", &UserKeyword::id), column("internalUuid", &UserKeyword::internalUuid),
                          column("name", &UserKeyword::name),
                          column("referenceKeywordId", &UserKeyword::referenceKeywordId),
                          column("customName", &UserKeyword::customName)};
    }
    // Equal by name and internal uuid only.
    friend bool operator==(const UserKeyword& a, const UserKeyword& b) {
        return a.name == b.name && a.internalUuid == b.internalUuid;
    }
};

struct UserKeywordMatch {
    enum class Status { Include, Exclude };
};

// A person (user-data table "faceIdentification").
struct FaceIdentification {
    std::optional<std::int64_t> id;
    std::string internalUuid;
    std::optional<std::string> name;
    std::optional<std::string> posterUuid;
    friend bool operator==(const FaceIdentification& a, const FaceIdentification& b) {
        return a.name == b.name && a.internalUuid == b.internalUuid;
    }
};

// The match of a person on a representation (user-data table "faceMatch").
struct FaceMatch {
    enum class FaceType { DetectedFace, AdditionnalFace };
    std::optional<std::int64_t> id;
    std::optional<std::string> representationInternalUuid;
    std::optional<std::string> faceUuid;
    std::optional<std::int64_t> identificationId;
    std::optional<std::string> sourceInternalUuid;
    FaceType faceType = FaceType::DetectedFace;
    std::optional<Platform::Date> timeStamp;
    bool operator==(const FaceMatch&) const = default;
    std::size_t hash() const;
};

// A keyword the user put on (or excluded from) a representation.
struct KeywordAnnotation {
    UserKeyword keyword;
    UserKeywordMatch::Status status = UserKeywordMatch::Status::Include;
    std::string representationInternalUuid;
    Platform::Date timeStamp{};

    bool operator==(const KeywordAnnotation&) const = default;
    std::size_t hash() const;
    // From "keyword.*, keywordMatch.representationInternalUuid, keywordMatch.status, keywordMatch.timeStamp".
    static KeywordAnnotation decode(const CorePersistence::Row& row);
};

// A person identified on a representation.
struct FaceAnnotation {
    FaceIdentification face;
    FaceMatch match;

    bool operator==(const FaceAnnotation&) const = default;
    std::size_t hash() const;
    // The column list every face-annotation query selects.
    static const char* selectedColumns();
    static FaceAnnotation decode(const CorePersistence::Row& row);
};

void to_json(Platform::JSON& j, const KeywordAnnotation& a);
void from_json(const Platform::JSON& j, KeywordAnnotation& a);
void to_json(Platform::JSON& j, const FaceAnnotation& a);
void from_json(const Platform::JSON& j, FaceAnnotation& a);

} // namespace Persistence

template <> struct std::hash<Persistence::KeywordAnnotation> {
    std::size_t operator()(const Persistence::KeywordAnnotation& a) const noexcept { return a.hash(); }
};
template <> struct std::hash<Persistence::FaceAnnotation> {
    std::size_t operator()(const Persistence::FaceAnnotation& a) const noexcept { return a.hash(); }
};
