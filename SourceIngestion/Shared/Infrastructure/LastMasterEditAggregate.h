#pragma once

// What the application database recorded about one ingested master and its
// versions at the last ingestion, and the test that tells whether a master
// read from a catalog now must be processed again. Plain values.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorePersistence/Database/Row.h"
#include "Persistence/Models/App/Master/LastMasterEdit.h"
#include "Persistence/Models/App/SourceEdit/LastSourceEdit.h"
#include "Platform/Foundation/JSON.h"
#include "Persistence/Models/App/Master/Master.h"
#include "Persistence/Models/App/Master/PathLocation.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/Date.h"

namespace SourceIngestion {

// A catalog version's edit state as the reader delivers it.
struct CatalogVersionEdit {
    std::string externalId;
    std::string masterExternalId;
    std::optional<Platform::Date> lastEditedDate;
    // Present when the version offers edit information.
    struct Editable {
        std::optional<Platform::Date> lastMetadataSyncDate;
        std::optional<std::int64_t> changeTag;
    };
    std::optional<Editable> editable;
};

// A catalog master's edit state as the reader delivers it.
struct CatalogMasterEditState {
    std::string externalId;
    struct Editable {
        std::optional<Platform::Date> lastEditedDate;
        std::optional<Platform::Date> lastMetadataSyncDate;
        std::optional<std::int64_t> changeTag;
        std::optional<std::string> fullPath;
        bool referenced = false;
    };
    std::optional<Editable> editable;
};

struct LastRepresentationEditAggregate {
    std::optional<std::int64_t> id;
    std::optional<std::string> internalUuid;
    std::string externalId;
    std::optional<Platform::Date> lastEditedDate;
    std::optional<Platform::Date> lastMetadataSyncDate;
    std::optional<std::int64_t> changeTag;
    std::string masterExternalId;

    // id, internalUuid, externalId, the two dates, changeTag, masterExternalId.
    static LastRepresentationEditAggregate decode(const CorePersistence::Row& row);
    static LastRepresentationEditAggregate fromCatalog(const CatalogVersionEdit& version);

    // Dates compared to the whole second.
    friend bool operator==(const LastRepresentationEditAggregate& a, const LastRepresentationEditAggregate& b);
};

struct LastMasterEditAggregate {
    std::optional<std::int64_t> id;
    std::optional<std::string> internalUuid;
    std::string externalId;
    std::optional<Platform::Date> lastEditedDate;
    std::optional<Platform::Date> lastMetadataSyncDate;
    std::optional<std::int64_t> changeTag;
    std::optional<std::int64_t> locationId;
    std::optional<std::string> masterPath;
    std::optional<std::string> fullPath;
    std::optional<std::int64_t> fsFolderId;
    std::optional<bool> referenced;
    std::map<std::string, LastRepresentationEditAggregate> lastRepresentationsEdits;
    Persistence::Master::CaptureDateReread captureDateReread = Persistence::Master::CaptureDateReread::done;

    // The eleven selected columns, in the order the positional decoding reads.
    static const char* databaseSelection();
    static LastMasterEditAggregate decode(const CorePersistence::Row& row);
    static LastMasterEditAggregate fromCatalog(const CatalogMasterEditState& master);

    void fillFullPath(const std::optional<Persistence::PathLocationInfo>& location);
    // Called on the record built from the catalog.
    bool hasPathChanged(const LastMasterEditAggregate& recorded) const;
    // Called on the recorded master.
    bool hasVersionChanged(const CatalogVersionEdit& version) const;
    // Called on the recorded master: true when the master must be processed again.
    bool needsProcessing(const CatalogMasterEditState& catalogMaster, const std::vector<CatalogVersionEdit>& versions,
                         std::optional<std::int64_t> targetFolderId) const;

    // externalId, dates to the whole second, changeTag.
    friend bool operator==(const LastMasterEditAggregate& a, const LastMasterEditAggregate& b);
};

// One source with the masters that a re-processing pass covers.
struct ExistingSourceAggregate {
    Persistence::Source source;
    std::vector<std::string> mastersExternalIds;
    std::set<std::string> mastersUuids;
    std::map<std::string, std::string> mastersUuidsByRepresentationUuid;
};

// A source's id with master edit states by master external id.
struct LastSourceEditAggregate {
    std::optional<std::int64_t> sourceId;
    std::map<std::string, Persistence::LastMasterEdit> mastersEdits;

    // The same source with only the entries of those masters.
    Persistence::LastSourceEdit lastSourceEdit(const std::set<std::string>& restrictedTo) const;
};

// Objects keyed by the field names; absent optionals are left out and may be
// missing or null when read.
void to_json(Platform::JSON& j, const LastRepresentationEditAggregate& e);
void from_json(const Platform::JSON& j, LastRepresentationEditAggregate& e);
void to_json(Platform::JSON& j, const LastMasterEditAggregate& e);
void from_json(const Platform::JSON& j, LastMasterEditAggregate& e);
void to_json(Platform::JSON& j, const LastSourceEditAggregate& e);
void from_json(const Platform::JSON& j, LastSourceEditAggregate& e);

} // namespace SourceIngestion
