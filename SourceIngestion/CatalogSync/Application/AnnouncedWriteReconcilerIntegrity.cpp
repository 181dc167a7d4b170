// The finder-file rows of sidecars Quillo wrote or read back, so the next
// file-system sync does not take Quillo's own work for an outside edit.

#include <algorithm>
#include <filesystem>
#include <vector>

#include "CatalogKit/Catalogs/FileSystem/FSFileIdentity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKinds.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/Source/FinderFile.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/UUID.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"
#include "SourceIngestion/CatalogSync/Application/SidecarIntegrityRecords.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"

namespace SourceIngestion {

namespace fs = std::filesystem;

// Collects what a finder-file row needs from the file and its folder. Nullopt covers a missing
// file or folder identity, an empty node id and any exception, so callers just skip the path and
// need no error handling for it.
std::optional<AnnouncedWriteReconciler::IntegrityInformation>
AnnouncedWriteReconciler::integrityInformation(const std::string& atPath) const {
    try {
        return offPool([&]() -> std::optional<IntegrityInformation> {
            const fs::path file(atPath);
            const auto fileIdentity = CatalogKit::readNodeIdentity(file);
            if (!fileIdentity)
                return std::nullopt;
            // The folder is read as well because rows are found by folder node id and file name,
            // not by path.
            const auto folderIdentity = CatalogKit::readNodeIdentity(file.parent_path());
            // Both ids go into the rows, and the folder id is also a search value, so an empty one
            // would give a row that cannot be told apart from others.
            if (!folderIdentity || fileIdentity->nodeUuid.empty() || folderIdentity->nodeUuid.empty())
                return std::nullopt;
            return IntegrityInformation{file.filename().string(),
                                        fileIdentity->nodeUuid,
                                        folderIdentity->nodeUuid,
                                        fileIdentity->creationDate,
                                        fileIdentity->attributeModificationDate,
                                        fileIdentity->contentModificationDate};
        });
    } catch (...) {
        return std::nullopt;
    }
}

// Passes the current dates on for sidecars that were read, and inserts no row itself. Each path
// has its own write and its own catch, so one failure costs only that sidecar.
void AnnouncedWriteReconciler::recordRead(const std::vector<std::string>& ofSideCars,
                                          const Persistence::Source& in) const {
    for (const auto& path : ofSideCars) {
        // The list may mix sidecars with other files, which are skipped here.
        if (!CatalogKit::SideCarTypes::isSideCarFilePath(path))
            continue;
        const auto information = integrityInformation(path);
        if (!information)
            continue;
        try {
            _sourceSyncRepository->appConnection()->dbPool().write([&](CorePersistence::Database& db) {
                SidecarIntegrityRecords::updateDates(db, in.internalUuid(), information->parentNodeUuid,
                                                     information->name, information->contentModificationDate,
                                                     information->attributeModificationDate);
            });
        } catch (...) {
            warn(in, "cannot record the read of " + path + ": " + errorText(std::current_exception()));
        }
    }
}

// Adds a row for each new sidecar that has none yet. Unlike recordRead it does not test the file
// kind, so the caller must pass sidecar paths only.
void AnnouncedWriteReconciler::recordIntegrity(const std::set<std::string>& ofNewSideCars,
                                               const Persistence::Source& in) const {
    // A std::set iterates in ascending string order already.
    for (const auto& path : ofNewSideCars) {
        const auto information = integrityInformation(path);
        if (!information)
            continue;
        try {
            // Look-up and insertion share one write, so two recordings of the
            // same sidecar cannot both insert a row.
            _sourceSyncRepository->appConnection()->dbPool().write([&](CorePersistence::Database& db) {
                // This return leaves only the lambda, so the loop goes on with the next sidecar.
                // An existing active row is kept as it is, dates included, which makes a repeated
                // call harmless.
                if (SidecarIntegrityRecords::activeFile(db, in.internalUuid(), information->parentNodeUuid,
                                                        information->name))
                    return;
                Persistence::FinderFile file;
                // The row gets a fresh id of its own; the file's identity on disk is kept
                // separately in nodeUuid.
                file.uuid = Platform::UUID().uuidString();
                file.nodeUuid = information->nodeUuid;
                file.parentNodeUuid = information->parentNodeUuid;
                // This value, the folder's node id and the name are what activeFile searches by,
                // and the row is stored as active. If one of them were filled differently, the
                // next call would not find the row and would insert a second one.
                file.catalogIntegrityUuid = in.internalUuid();
                file.name = information->name;
                file.type = Persistence::FinderFile::FileType::file;
                file.status = Persistence::FinderFile::FileStatus::active;
                file.creationDate = information->creationDate;
                file.attributeModificationDate = information->attributeModificationDate;
                file.contentModificationDate = information->contentModificationDate;
                file.nodeUuidCanBeReused = false;
                CorePersistence::insert(db, file);
            });
        } catch (...) {
            // The warning replaces the exception, so the remaining sidecars are still recorded.
            warn(in, "cannot record the sidecar " + path + ": " + errorText(std::current_exception()));
        }
    }
}

} // namespace SourceIngestion
