#pragma once

// The user's naming of faces: persons (user-data table "faceIdentification")
// and the match of one face to one person ("faceMatch").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

struct FaceIdentification {
    std::optional<std::int64_t> id;
    std::string internalUuid;
    std::optional<std::string> name;
    std::optional<std::string> posterUuid;

    static constexpr const char* databaseTableName = "faceIdentification";
    struct Columns {
        static constexpr const char* internalUuid = "internalUuid";
        static constexpr const char* name = "name";
        static constexpr const char* id = "id";
        static constexpr const char* posterUuid = "posterUuid";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using F = FaceIdentification;
        return std::tuple{column(Columns::id, &F::id), column(Columns::internalUuid, &F::internalUuid),
                          column(Columns::name, &F::name), column(Columns::posterUuid, &F::posterUuid)};
    }
    // faceMatch.identificationId refers to faceIdentification.id.
    static constexpr const char* faceMatchAssociationKey = "faceMatch";

    // The persons of ignored and of restored faces (ids -1 and -2).
    static const FaceIdentification& ignoredFacesIdentification();
    static const FaceIdentification& restoredFacesIdentification();
    // Unnamed with the ignored-faces uuid, whatever the id.
    bool isIgnoredFacesIdentification() const { return *this == ignoredFacesIdentification(); }

    const std::string& entityUuid() const { return internalUuid; }
    void didInsert(std::int64_t rowID) { id = rowID; }

    // Name and uuid only.
    friend bool operator==(const FaceIdentification& a, const FaceIdentification& b) {
        return a.name == b.name && a.internalUuid == b.internalUuid;
    }
    std::size_t hash() const;
};

struct FaceMatch {
    // "Additionnal" is the stored spelling.
    enum class FaceType { DetectedFace, AdditionnalFace };
    static std::string toString(FaceType type);
    static std::optional<FaceType> faceTypeFromString(std::string_view text);

    std::optional<std::int64_t> id;
    std::optional<std::string> representationInternalUuid;
    std::optional<std::string> faceUuid;
    std::optional<std::int64_t> identificationId;
    std::optional<std::string> sourceInternalUuid;
    FaceType faceType = FaceType::DetectedFace;
    std::optional<Platform::Date> timeStamp;

    static constexpr const char* databaseTableName = "faceMatch";
    struct Columns {
        static constexpr const char* identificationId = "identificationId";
        static constexpr const char* faceUuid = "faceUuid";
        static constexpr const char* id = "id";
        static constexpr const char* representationInternalUuid = "representationInternalUuid";
        static constexpr const char* sourceInternalUuid = "sourceInternalUuid";
        static constexpr const char* faceType = "faceType";
        static constexpr const char* timeStamp = "timeStamp";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using M = FaceMatch;
        return std::tuple{column(Columns::id, &M::id),
                          column(Columns::representationInternalUuid, &M::representationInternalUuid),
                          column(Columns::faceUuid, &M::faceUuid),
                          column(Columns::identificationId, &M::identificationId),
                          column(Columns::sourceInternalUuid, &M::sourceInternalUuid),
                          column(Columns::faceType, &M::faceType),
                          column(Columns::timeStamp, &M::timeStamp)};
    }
    void didInsert(std::int64_t rowID) { id = rowID; }

    bool operator==(const FaceMatch&) const = default;
    std::size_t hash() const;
};

void to_json(Platform::JSON& j, const FaceIdentification& face);
void from_json(const Platform::JSON& j, FaceIdentification& face);
void to_json(Platform::JSON& j, FaceMatch::FaceType type);
void from_json(const Platform::JSON& j, FaceMatch::FaceType& type);
void to_json(Platform::JSON& j, const FaceMatch& match);
void from_json(const Platform::JSON& j, FaceMatch& match);

} // namespace Persistence

template <>
struct CorePersistence::DatabaseValueConvertible<Persistence::FaceMatch::FaceType>
    : CorePersistence::TextEnumConvertible<Persistence::FaceMatch::FaceType, Persistence::FaceMatch::toString,
                                           Persistence::FaceMatch::faceTypeFromString> {};

template <> struct std::hash<Persistence::FaceIdentification> {
    std::size_t operator()(const Persistence::FaceIdentification& f) const noexcept { return f.hash(); }
};
template <> struct std::hash<Persistence::FaceMatch> {
    std::size_t operator()(const Persistence::FaceMatch& m) const noexcept { return m.hash(); }
};
