#pragma once

// The user's corrections to the home panorama's classification of one
// representation (user-data table "panoramaAnnotation").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/UserData/Panorama/PhotographyType.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

enum class PanoramaAnnotationColumnIndex {
    internalUUID,
    externalUUID,
    sourceUUID,
    timeStamp,
    excludedPhotoTypeString,
    forcedPhotoTypeString,
    overallBest,
    peopleCount,
};

// "|1||3|" for [Food, Nature]; reading skips what is not a type.
std::string photoTypeString(const std::vector<PhotographyType>& types);
std::vector<PhotographyType> photoTypes(const std::optional<std::string>& text);

struct PanoramaAnnotation {
    std::string internalUUID;
    std::string externalUUID;
    std::string sourceUUID;
    Platform::Date timeStamp{};
    std::optional<std::string> excludedPhotoTypeString;
    std::optional<std::string> forcedPhotoTypeString;
    std::optional<bool> overallBest;
    std::optional<std::int64_t> peopleCount;

    // The schema makes it "panoramaAnnotation"; names compare without case.
    static constexpr const char* databaseTableName = "PanoramaAnnotation";
    struct Columns {
        static constexpr const char* internalUUID = "internalUUID";
        static constexpr const char* externalUUID = "externalUUID";
        static constexpr const char* sourceUUID = "sourceUUID";
        static constexpr const char* timeStamp = "timeStamp";
        static constexpr const char* excludedPhotoTypeString = "excludedPhotoTypeString";
        static constexpr const char* forcedPhotoTypeString = "forcedPhotoTypeString";
        static constexpr const char* overallBest = "overallBest";
        static constexpr const char* peopleCount = "peopleCount";
    };
    static std::vector<std::string> databasePrimaryKey() { return {"internalUUID"}; }
    static auto databaseColumns() {
        using CorePersistence::column;
        using P = PanoramaAnnotation;
        return std::tuple{column(Columns::internalUUID, &P::internalUUID),
                          column(Columns::externalUUID, &P::externalUUID),
                          column(Columns::sourceUUID, &P::sourceUUID),
                          column(Columns::timeStamp, &P::timeStamp),
                          column(Columns::excludedPhotoTypeString, &P::excludedPhotoTypeString),
                          column(Columns::forcedPhotoTypeString, &P::forcedPhotoTypeString),
                          column(Columns::overallBest, &P::overallBest),
                          column(Columns::peopleCount, &P::peopleCount)};
    }
    static std::string databaseSelection();
    // By position, in the selection's order.
    static PanoramaAnnotation decode(const CorePersistence::Row& row);

    PanoramaAnnotation() = default;
    // Stamped now.
    PanoramaAnnotation(std::string internalUUID, std::string externalUUID, std::string sourceUUID,
                       const std::vector<PhotographyType>& excluded,
                       const std::vector<PhotographyType>& forced, std::optional<bool> overallBest,
                       std::optional<std::int64_t> peopleCount);

    const std::string& id() const { return internalUUID; }
    std::vector<PhotographyType> excludedPhotoTypes() const { return photoTypes(excludedPhotoTypeString); }
    void setExcludedPhotoTypes(const std::vector<PhotographyType>& t) {
        excludedPhotoTypeString = photoTypeString(t);
    }
    std::vector<PhotographyType> forcedPhotoTypes() const { return photoTypes(forcedPhotoTypeString); }
    void setForcedPhotoTypes(const std::vector<PhotographyType>& t) {
        forcedPhotoTypeString = photoTypeString(t);
    }
};

void to_json(Platform::JSON& j, const PanoramaAnnotation& annotation);
void from_json(const Platform::JSON& j, PanoramaAnnotation& annotation);

} // namespace Persistence
