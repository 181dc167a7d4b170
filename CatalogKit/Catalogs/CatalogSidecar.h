#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "Platform/Foundation/Date.h"

namespace CatalogKit {

// The content of a catalog's sidecar file, which gives the catalog a stable
// identity across copies.
struct CatalogSidecar {
    std::string uuid;
    Platform::Date creationDate;
    std::string author;

    // The maker's author text written into new sidecars.
    static constexpr const char* makerAuthor = "TAVIK.IO";
};

// {"uuid", "creationDate" (seconds since 2001-01-01), "author"}.
void to_json(nlohmann::json& j, const CatalogSidecar& sidecar);
void from_json(const nlohmann::json& j, CatalogSidecar& sidecar);

// Where the reader's sidecar lies: the file a reader with its own sidecar file
// names; ".catalog.uuid" beside the database of a
// database reader (none without a database URL), else the catalog URL with
// ".catalog.uuid" appended.
std::optional<std::filesystem::path> catalogSidecarPath(const CatalogHelper& reader);

// The uuid of the catalog's sidecar, creating the sidecar when it is missing.
// A new sidecar is written under a temporary name and linked into place
// without replacing, so two readers racing settle on the first one written.
// A sidecar that exists but cannot be decoded is left as it is.
std::optional<std::string> getSidecarUUID(const CatalogHelper& reader);

// The writer side of a conversion as the preparation sees it: a token that
// can be reset, a cancel-completion handler and the four maps it fills.
class ConversionCoordinating : public Core::HasCancellation {
public:
    virtual void setCancelled(bool cancelled) = 0;
    virtual void callCancelCompletion() = 0;
    virtual void resetCancelCompletion() = 0;
    virtual void registerMaster(const MasterDefinitionPtr& master) = 0;
    virtual void registerVersion(const VersionDefinitionPtr& version) = 0;
    virtual void registerVideoMaster(const VideoMasterDefinitionPtr& master) = 0;
    virtual void registerVideoVersion(const VideoVersionDefinitionPtr& version) = 0;
};

// Reads every master, version, video and video version into the coordinator;
// true on success. Runs on the caller's thread.
bool rxPrepare(const std::shared_ptr<CatalogHelper>& reader, ConversionCoordinating& coordinator,
               const std::function<void(const CatalogReadingProgress&)>& observable);

} // namespace CatalogKit
