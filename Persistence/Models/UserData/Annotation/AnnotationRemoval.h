#pragma once

// That the user removed an annotation of one kind from one representation
// (user-data table "annotationRemoval"), for the write-back to catalogs.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

struct AnnotationRemoval {
    enum class Kind { name, keyword };
    static std::string toString(Kind kind);
    static std::optional<Kind> kindFromString(std::string_view text);

    std::string representationInternalUuid;
    Kind kind = Kind::name;
    std::string sourceInternalUuid;
    Platform::Date timeStamp{};

    static constexpr const char* databaseTableName = "annotationRemoval";
    struct Columns {
        static constexpr const char* representationInternalUuid = "representationInternalUuid";
        static constexpr const char* kind = "kind";
        static constexpr const char* sourceInternalUuid = "sourceInternalUuid";
        static constexpr const char* timeStamp = "timeStamp";
    };
    static std::vector<std::string> databasePrimaryKey() { return {"representationInternalUuid", "kind"}; }
    static auto databaseColumns() {
        using CorePersistence::column;
        using R = AnnotationRemoval;
        return std::tuple{column(Columns::representationInternalUuid, &R::representationInternalUuid),
                          column(Columns::kind, &R::kind),
                          column(Columns::sourceInternalUuid, &R::sourceInternalUuid),
                          column(Columns::timeStamp, &R::timeStamp)};
    }

    bool operator==(const AnnotationRemoval&) const = default;
    std::size_t hash() const;
};

void to_json(Platform::JSON& j, const AnnotationRemoval& removal);
void from_json(const Platform::JSON& j, AnnotationRemoval& removal);

} // namespace Persistence

template <>
struct CorePersistence::DatabaseValueConvertible<Persistence::AnnotationRemoval::Kind>
    : CorePersistence::TextEnumConvertible<Persistence::AnnotationRemoval::Kind,
                                           Persistence::AnnotationRemoval::toString,
                                           Persistence::AnnotationRemoval::kindFromString> {};

template <> struct std::hash<Persistence::AnnotationRemoval> {
    std::size_t operator()(const Persistence::AnnotationRemoval& r) const noexcept { return r.hash(); }
};
