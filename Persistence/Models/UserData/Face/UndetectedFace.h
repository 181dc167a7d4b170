#pragma once

// A face rectangle the user drew where face detection found none
// (user-data table "undetectedFace").

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Database/DatabaseValue.h"
#include "CorePersistence/Records/Record.h"

namespace Persistence {

// A rectangle in image coordinates normalised to 0...1.
struct FaceBox {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const FaceBox&, const FaceBox&) = default;
};
// Stored as [[x, y], [width, height]].
void to_json(Platform::JSON& j, const FaceBox& box);
void from_json(const Platform::JSON& j, FaceBox& box);

struct UndetectedFace {
    static constexpr const char* uuidSuffix = "udcf";
    static constexpr const char* pendingUuid = "pending-udcf";

    std::optional<std::int64_t> id;
    std::string internalUuid;
    std::string representationInternalUuid;
    std::string sourceInternalUuid;
    FaceBox box;

    static constexpr const char* databaseTableName = "undetectedFace";
    struct Columns {
        static constexpr const char* internalUuid = "internalUuid";
        static constexpr const char* representationInternalUuid = "representationInternalUuid";
        static constexpr const char* id = "id";
        static constexpr const char* sourceInternalUuid = "sourceInternalUuid";
        static constexpr const char* box = "box";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using F = UndetectedFace;
        return std::tuple{column(Columns::id, &F::id), column(Columns::internalUuid, &F::internalUuid),
                          column(Columns::representationInternalUuid, &F::representationInternalUuid),
                          column(Columns::sourceInternalUuid, &F::sourceInternalUuid),
                          column(Columns::box, &F::box)};
    }

    UndetectedFace() = default;
    // Derives the identifier from the representation and the box.
    UndetectedFace(std::optional<std::int64_t> id, std::string representationInternalUuid,
                   std::string sourceInternalUuid, FaceBox box);

    // The representation, the quad-tree cell of the box's centre (else of its
    // origin) and the exact box, then "-udcf": the same box on the same
    // representation gives the same identifier, two boxes never share one.
    static std::string identifier(const std::string& representationInternalUuid, const FaceBox& box);
    static bool isUserDrawn(const std::string& faceUuid);

    const std::string& entityUuid() const { return internalUuid; }
    void didInsert(std::int64_t rowID) { id = rowID; }
    friend bool operator==(const UndetectedFace& a, const UndetectedFace& b) {
        return a.internalUuid == b.internalUuid;
    }
};

void to_json(Platform::JSON& j, const UndetectedFace& face);
void from_json(const Platform::JSON& j, UndetectedFace& face);

} // namespace Persistence

template <> struct CorePersistence::DatabaseValueConvertible<Persistence::FaceBox> {
    static DatabaseValue toDatabaseValue(const Persistence::FaceBox& box);
    static Persistence::FaceBox fromDatabaseValue(const DatabaseValue& v);
};
