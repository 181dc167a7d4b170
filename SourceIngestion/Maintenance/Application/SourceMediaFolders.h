#pragma once

// What source maintenance asks of the thumbnail store: removing the folders
// of one source or of one cloud account as a whole, and repairing the
// store's symbolic links. Removals never fail: a folder that cannot be
// located or removed is skipped.

#include <cstdint>
#include <string>

#include "Persistence/Models/App/Credentials/SourceCredential.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"

namespace SourceIngestion {

struct SymLinksRepairResult {
    std::int64_t validLinks = 0;
    std::int64_t repairedLinks = 0;
    std::int64_t nonRecoverableLinks = 0;
    friend bool operator==(const SymLinksRepairResult&, const SymLinksRepairResult&) = default;
};

class SourceMediaFolders {
public:
    virtual ~SourceMediaFolders() = default;
    virtual void removeThumbnailFolder(std::int64_t sourceId) = 0;
    virtual void removePreviewFolder(std::int64_t sourceId) = 0;
    virtual void removeVideoFolders(const std::string& sourceInternalUuid) = 0;
    virtual void removeCloudMediaFolder(Persistence::SourceType type, const Persistence::SourceCredential& credential) = 0;
    // Throws when the store cannot be scanned.
    virtual SymLinksRepairResult repairThumbnailSymLinks() = 0;
};

} // namespace SourceIngestion
