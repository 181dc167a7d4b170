#pragma once

// The link rows of a representation: to a face with its regions in the
// image, to a keyword, and to a folder node. The tables cascade on deletion
// of either end and replace a link saved twice.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

struct RepresentationFace {
    // A face region that a catalog reader reports for a version.
    struct DetectedFace {
        double x = 0, y = 0, width = 0, height = 0;
        std::optional<double> confidence;
        std::int64_t rotation = 0;
    };

    std::optional<std::int64_t> representationId;
    std::optional<std::int64_t> faceId;
    // "x:y:width:height" with four decimals each, regions joined by "|".
    std::optional<std::string> box;
    std::optional<double> confidence;
    std::optional<std::int64_t> rotation;

    // None for an empty list; the confidence and rotation of the first region.
    static std::optional<RepresentationFace> make(std::optional<std::int64_t> faceId,
                                                  const std::vector<DetectedFace>& detectedFaces);
    // x, y, width and height rounded to four decimals, "." as separator.
    static std::string serializedRectangle(const DetectedFace& face);

    static constexpr const char* databaseTableName = "representationFace";
    struct Columns {
        static constexpr const char* representationId = "representationId";
        static constexpr const char* faceId = "faceId";
        static constexpr const char* box = "box";
        static constexpr const char* confidence = "confidence";
        static constexpr const char* rotation = "rotation";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using F = RepresentationFace;
        return std::tuple{column(Columns::representationId, &F::representationId), column(Columns::faceId, &F::faceId),
                          column(Columns::box, &F::box), column(Columns::confidence, &F::confidence),
                          column(Columns::rotation, &F::rotation)};
    }
    static std::vector<std::string> databasePrimaryKey() { return {"representationId", "faceId"}; }
    struct Associations {
        static const Association& representation();
        static const Association& face();
    };

    friend bool operator==(const RepresentationFace& a, const RepresentationFace& b) {
        return a.representationId == b.representationId && a.faceId == b.faceId && a.box == b.box;
    }
};

struct RepresentationKeyword {
    std::optional<std::int64_t> representationId;
    std::optional<std::int64_t> keywordId;

    static constexpr const char* databaseTableName = "representationKeyword";
    struct Columns {
        static constexpr const char* representationId = "representationId";
        static constexpr const char* keywordId = "keywordId";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        return std::tuple{column(Columns::representationId, &RepresentationKeyword::representationId),
                          column(Columns::keywordId, &RepresentationKeyword::keywordId)};
    }
    static std::vector<std::string> databasePrimaryKey() { return {"representationId", "keywordId"}; }
    struct Associations {
        static const Association& representation();
        static const Association& keyword();
    };
};

struct RepresentationNode {
    std::optional<std::int64_t> representationId;
    std::optional<std::int64_t> nodeId;

    static constexpr const char* databaseTableName = "representationNode";
    struct Columns {
        static constexpr const char* representationId = "representationId";
        static constexpr const char* nodeId = "nodeId";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        return std::tuple{column(Columns::representationId, &RepresentationNode::representationId),
                          column(Columns::nodeId, &RepresentationNode::nodeId)};
    }
    static std::vector<std::string> databasePrimaryKey() { return {"representationId", "nodeId"}; }
    struct Associations {
        static const Association& representation();
        static const Association& node();
    };

    friend bool operator==(const RepresentationNode&, const RepresentationNode&) = default;
};

void to_json(Platform::JSON& j, const RepresentationFace& r);
void from_json(const Platform::JSON& j, RepresentationFace& r);
void to_json(Platform::JSON& j, const RepresentationKeyword& r);
void from_json(const Platform::JSON& j, RepresentationKeyword& r);
void to_json(Platform::JSON& j, const RepresentationNode& r);
void from_json(const Platform::JSON& j, RepresentationNode& r);

} // namespace Persistence
