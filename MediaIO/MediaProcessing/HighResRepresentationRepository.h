#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "MediaIO/HighRes/HighResRepresentation.h"
#include "MediaIO/MediaProcessing/RepresentationAggregates.h"
#include "Persistence/Models/UserData/Annotation/Annotation.h"
#include "Persistence/Repositories/AnnotationRecords.h"

namespace CorePersistence {
class GRDBConnection;
}

namespace MediaProcessing {

using MediaIO::HighResRepresentation;

// A representation's source: its id and its catalog's location.
struct RepresentationSource {
    std::optional<std::int64_t> sourceId;
    std::optional<std::filesystem::path> sourceUrl;
};

// Read-only queries over the record ("app") and user-data ("userData")
// databases. Every value is bound as an argument and long lists go in
// batches below the connection's argument limit. Database errors pass
// through unchanged; nothing is logged. No state: any thread.
class HighResRepresentationRepository {
public:
    static constexpr std::size_t idBatchSize = 1000;
    static constexpr int argumentMargin = 100;

    HighResRepresentationRepository(std::shared_ptr<CorePersistence::GRDBConnection> grdbAppConnection,
                                    std::shared_ptr<CorePersistence::GRDBConnection> userDataConnection);
    virtual ~HighResRepresentationRepository() = default;

    virtual std::vector<HighResRepresentation> getHighResRepresentations(std::optional<std::int64_t> forAlbumId) const;
    virtual std::vector<HighResRepresentation>
    getHighResRepresentationsForAlbumIds(const std::vector<std::optional<std::int64_t>>& albumIds) const;
    virtual std::vector<HighResRepresentation>
    getHighResRepresentationsForRepresentationIds(const std::vector<std::optional<std::int64_t>>& representationIds) const;
    virtual std::optional<HighResRepresentation> getHighResRepresentation(const std::string& forInternalUuid) const;
    virtual std::vector<GeneratePreviewAggregate>
    getGeneratePreviewAggregates(const std::vector<std::string>& forInternalUuids) const;
    virtual std::optional<RepresentationSource> getSource(const std::string& forInternalUuid) const;
    // The representation with its master, metadata, master path, source uuid,
    // referenced keywords and faces, in one read; none for an absent id.
    virtual std::optional<RepresentationMetadataAggregate>
    getRepresentationMetadataAggregate(std::optional<std::int64_t> forRepresentationId) const;
    virtual std::optional<Persistence::Annotation> getAnnotation(const std::string& forInternalUuid) const;
    virtual std::unordered_set<Persistence::KeywordAnnotation>
    getKeywordAnnotations(const std::string& forInternalUuid) const;
    virtual std::vector<Persistence::FaceAnnotation>
    getFaceAnnotations(const std::vector<std::string>& forInternalUuids) const;

    // The select shared by the row reads, without its condition.
    static const std::string& highResRowQuery();

    const std::shared_ptr<CorePersistence::GRDBConnection> grdbAppConnection;
    const std::shared_ptr<CorePersistence::GRDBConnection> userDataConnection;
};

} // namespace MediaProcessing
