#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/UserData/Face/FaceRecords.h"
#include "Persistence/Models/UserData/Keyword/UserKeyword.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

using CorePersistence::column;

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
