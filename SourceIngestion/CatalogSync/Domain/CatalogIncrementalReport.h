#pragma once

// How far back an on-demand sync looks, a frozen copy of one incremental
// change of a catalog, and the diagnostic report of a folder source.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Persistence/Models/App/Source/FinderFile.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Models/App/SourceEvents/SourceIngestionEvent.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"

namespace CatalogKit {
class CatalogIncrementalChange;
}

namespace SourceIngestion {

enum class CatalogIncrementalTimeWindow { none, oneHour, oneDay, oneWeek };

// "none", "1 hour", "1 day", "1 week".
std::string description(CatalogIncrementalTimeWindow window);
// The look-back in seconds; none for `none`.
std::optional<double> timeInterval(CatalogIncrementalTimeWindow window);

// {"<case>":{}}; decoding needs exactly one known case key whose value is an object.
void to_json(Platform::JSON& j, CatalogIncrementalTimeWindow window);
void from_json(const Platform::JSON& j, CatalogIncrementalTimeWindow& window);

struct CatalogIncrementalChangeSnapshot {
    using Uuids = std::optional<std::set<std::string>>;

    CatalogIncrementalChangeSnapshot() = default;
    // Forces every lazily computed set of the change, in a fixed order, on
    // the calling thread. The change's fingerprint is not kept.
    explicit CatalogIncrementalChangeSnapshot(CatalogKit::CatalogIncrementalChange& change);

    Platform::Date date{};
    Platform::Date referenceDate{};
    std::optional<std::string> fingerprint;
    Uuids addedMasters;
    Uuids deletedMasters;
    Uuids deletedVersions;
    Uuids mastersWithModifiedVersions;
    Uuids addedAlbums;
    Uuids modifiedAlbums;
    Uuids deletedAlbums;
    bool hasModifiedStructure = false;
    Uuids mastersWithMetadataChanges;

    friend bool operator==(const CatalogIncrementalChangeSnapshot&,
                           const CatalogIncrementalChangeSnapshot&) = default;
};
void to_json(Platform::JSON& j, const CatalogIncrementalChangeSnapshot& s);
void from_json(const Platform::JSON& j, CatalogIncrementalChangeSnapshot& s);

// The integrity row the application keeps for a folder source.
struct CatalogIntegrity {
    std::string uuid;
    Platform::Date snapshotDate{};
    Platform::Date syncDate{};
    friend bool operator==(const CatalogIntegrity&, const CatalogIntegrity&) = default;
};
void to_json(Platform::JSON& j, const CatalogIntegrity& c);
void from_json(const Platform::JSON& j, CatalogIntegrity& c);

struct SourceIncrementalReport {
    Persistence::Source source;
    std::vector<Persistence::SourceIngestionEvent> sourceIngestionEvents;
    std::optional<CatalogIntegrity> quilloCatalogIntegrity;
    std::vector<Persistence::FinderFile> quilloFiles;
    // The folder catalog's own integrity record in its JSON form.
    std::optional<Platform::JSON> fsCatalogIntegrity;
    std::optional<CatalogIncrementalChangeSnapshot> catalogChange;
};
void to_json(Platform::JSON& j, const SourceIncrementalReport& r);
void from_json(const Platform::JSON& j, SourceIncrementalReport& r);

} // namespace SourceIngestion
