#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Persistence/Models/App/Faces/Face.h"
#include "Persistence/Models/App/Faces/Keyword.h"
#include "Persistence/Models/App/Master/Master.h"
#include "Persistence/Models/App/Metadata/MetadataDetails.h"
#include "Persistence/Models/App/Representation/PathDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/UserData/Annotation/Annotation.h"
#include "Persistence/Models/UserData/Panorama/PanoramaAnnotation.h"
#include "Persistence/Repositories/AnnotationRecords.h"
#include "Platform/Foundation/JSON.h"

namespace CorePersistence {
class Row;
}

namespace MediaProcessing {

// What building a high-resolution preview of one representation needs: its
// identity and its source. Equal by uuid alone.
struct GeneratePreviewAggregate {
    std::string uuid;
    std::optional<std::string> externalId;
    std::optional<std::int64_t> sourceId;
    std::optional<std::filesystem::path> sourceURL;

    const std::string& entityUuid() const { return uuid; }
    friend bool operator==(const GeneratePreviewAggregate& a, const GeneratePreviewAggregate& b) {
        return a.uuid == b.uuid;
    }

    // Columns "uuid", "externalId", "sourceId", "sourceURL"; throws the
    // record layer's RowDecodingError without a uuid.
    static GeneratePreviewAggregate decode(const CorePersistence::Row& row);
};

void to_json(Platform::JSON& j, const GeneratePreviewAggregate& a);
void from_json(const Platform::JSON& j, GeneratePreviewAggregate& a);

// Everything recorded about one representation for an export with
// metadata. The user-data fields are filled by the export code afterwards.
struct RepresentationMetadataAggregate {
    struct SourceMinimum {
        std::optional<std::string> sourceUUID;
        friend bool operator==(const SourceMinimum&, const SourceMinimum&) = default;
    };

    Persistence::Representation representation;
    std::optional<Persistence::Master> master;
    std::optional<Persistence::MetadataDetails> metadataDetails;
    std::optional<Persistence::PathDetails> masterPathDetails;
    std::optional<SourceMinimum> sourceMinimum;
    std::vector<Persistence::Keyword> keywords;
    std::vector<Persistence::Face> faces;
    std::optional<Persistence::Annotation> annotation;
    std::optional<Persistence::PanoramaAnnotation> panoramaAnnotation;
    std::optional<std::vector<Persistence::KeywordAnnotation>> annotationKeywords;
    std::optional<std::vector<Persistence::FaceAnnotation>> annotationFaces;
};

// Absent optional fields are left out; the two lists are always written.
void to_json(Platform::JSON& j, const RepresentationMetadataAggregate& a);
void from_json(const Platform::JSON& j, RepresentationMetadataAggregate& a);

} // namespace MediaProcessing
