/*
 * Declares the calls an ingestion makes around the reading of a catalog, as an interface without
 * fields or default behaviour. The two create calls draw on a CatalogReader the caller supplies
 * and return aggregates, while the others act on a source record or its aggregate. Results and
 * events are passed as values, so the interface itself keeps nothing between calls.
 */
#pragma once

// Source-level work of an ingestion: the source aggregate read from a
// catalog, file-system access, ingestion events, finishing an ingestion,
// releasing the per-source resources and the idle check.

#include <optional>
#include <set>
#include <string>

#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Models/App/SourceEvents/SourceIngestionEvent.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogProcessing/SourceStructuresAggregate.h"

namespace SourceIngestion {

class CatalogReader;

class SourceService {
public:
    virtual ~SourceService() = default;
    virtual SourceAggregate createSourceAggregate(CatalogReader& catalogReader, const Persistence::Source& source) = 0;
    virtual SourceStructuresAggregate createStructuresAggregate(const Persistence::Source& source,
                                                                CatalogReader& catalogReader) = 0;
    // The two access calls report their outcome as a bool, so the caller has to check it before
    // touching the files.
    virtual bool grantAccessToCatalogFolder(const Persistence::Source& of) = 0;
    virtual bool grantAccessToMasterVolumes(const SourceAggregate& of) = 0;
    // The reader is a pointer here, unlike in the create calls, so an event can be requested when
    // no reader is at hand.
    virtual Persistence::SourceIngestionEvent makeIngestionEvent(CatalogReader* catalogReader,
                                                                 const Persistence::Source& source,
                                                                 Persistence::SourceIngestionStatus status) = 0;
    // Never throws: a failed save is logged.
    virtual void emitIngestionEvent(SourceAggregate& fromSourceAggregate, Persistence::SourceIngestionStatus withStatus,
                                    CatalogReader* using_) = 0;
    virtual void saveCatalogIntegrity(const Persistence::Source& for_) = 0;
    virtual void onFinishIngestion(const Persistence::Source& source) = 0;
    virtual void markFolderSourceIngested(const Persistence::Source& source) = 0;
    // Returns nothing, so a caller cannot learn of a busy source from a result value.
    virtual void ensureSourceIsIdle(const Persistence::Source& source, const std::optional<std::string>& excluding) = 0;
    virtual void ensureSourceIsIdle(const Persistence::Source& source, const std::optional<std::string>& excluding,
                                    const std::set<std::string>& consideringTaskNames) = 0;
    virtual void releaseResources(const Persistence::Source& for_) = 0;
};

} // namespace SourceIngestion
