#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Catalogs/CatalogDiscovery.h"
#include "CatalogKit/Catalogs/CatalogSignature.h"

namespace CatalogKit {

enum class SnapshotStatus { Unset = 0, Valid = 1 };

// Added, deleted and modified identifiers between two states of a catalog.
struct CatalogChangeSet {
    std::set<std::string> addedMasters;
    std::set<std::string> deletedMasters;
    std::set<std::string> addedVersions;
    std::set<std::string> deletedVersions;
    std::set<std::string> modifiedVersions;
};

class CatalogSnapshot {
public:
    virtual ~CatalogSnapshot() = default;
    virtual const CatalogLocation& catalogLocation() const = 0;
    virtual double timestamp() const = 0;
    virtual const std::shared_ptr<CatalogSignature>& signature() const = 0;
    virtual SnapshotStatus status() const = 0;
    // Writes the snapshot with that status; returns its file. Throws SnapshotError.
    virtual std::filesystem::path save(SnapshotStatus status) = 0;
};

// The state of one catalog at one time, kept as a JSON file in the
// application group's shared folder, one file per catalog and status.
class DefaultCatalogSnapshot : public CatalogSnapshot {
public:
    static constexpr const char* applicationGroup = "Q7M2K9R4TX.io.tavik.Quillo";

    DefaultCatalogSnapshot(CatalogLocation location, double timestamp, std::shared_ptr<CatalogSignature> signature,
                           SnapshotStatus status = SnapshotStatus::Unset);

    const CatalogLocation& catalogLocation() const override { return _catalogLocation; }
    double timestamp() const override { return _timestamp; }
    const std::shared_ptr<CatalogSignature>& signature() const override { return _signature; }
    SnapshotStatus status() const override { return _status; }
    std::filesystem::path save(SnapshotStatus status) override;

    // "<kind>-<md5>.milestone.csnap" (Valid) or ".csnap" (Unset) in the
    // "Snapshots" folder; throws SnapshotError.
    static std::filesystem::path snapshotURL(const CatalogLocation& location, SnapshotStatus status);
    // The Valid snapshot of the catalog, none when there is no file.
    static std::optional<DefaultCatalogSnapshot> load(const CatalogLocation& location);

    // Equal locations (by path) and timestamps.
    friend bool operator==(const DefaultCatalogSnapshot& a, const DefaultCatalogSnapshot& b);

    friend void to_json(nlohmann::json& j, const DefaultCatalogSnapshot& snapshot);
    static DefaultCatalogSnapshot fromJSON(const nlohmann::json& j);

private:
    CatalogLocation _catalogLocation;
    double _timestamp;
    std::shared_ptr<CatalogSignature> _signature;
    SnapshotStatus _status;
};

// The shared folder of an application group with a sub-folder, made with
// its parents; a per-user folder of ours here. Throws when it cannot be made.
std::filesystem::path applicationGroupFolder(const std::string& group, const std::optional<std::string>& subfolder);

} // namespace CatalogKit
