#pragma once

// What the thumbnail stage reads from the catalog database and writes back:
// one master with its representations, one representation's status row,
// and a video summary's timing. Plain values.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "Persistence/Models/App/Master/Master.h"
#include "Persistence/Models/App/Master/MasterDetails.h"
#include "Persistence/Models/App/Master/PathLocation.h"
#include "Persistence/Models/App/Representation/PathDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"
#include "Persistence/Models/App/ThumbnailState/ThumbnailComputationStatuses.h"
#include "Persistence/Models/App/Volume/Volume.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/JSON.h"

namespace SourceIngestion {

struct SummaryMetadata {
    std::optional<std::int64_t> durationValue;
    std::optional<std::int64_t> timescale;
    std::optional<std::int64_t> frameCount;
    friend bool operator==(const SummaryMetadata&, const SummaryMetadata&) = default;
};
void to_json(Platform::JSON& j, const SummaryMetadata& m);
void from_json(const Platform::JSON& j, SummaryMetadata& m);

struct MasterVersionsThumbnailsAggregate {
    std::string sourceUuid;
    std::int64_t sourceId = 0;
    Persistence::SourceType sourceType = Persistence::SourceType::Unknown;
    Persistence::Master master;
    Persistence::Volume masterVolume;
    std::optional<Persistence::PathLocation> masterPathLocation;
    // Not coded: filled by the video summary step before saving.
    std::optional<SummaryMetadata> summaryMetadata;
    // Every representation under its own internalUuid.
    std::map<std::string, Persistence::Representation> representationsByUuid;

    // Identity is the master's internalUuid.
    const std::string& entityUuid() const { return master.internalUuid; }
    friend bool operator==(const MasterVersionsThumbnailsAggregate& a, const MasterVersionsThumbnailsAggregate& b) {
        return a.master.internalUuid == b.master.internalUuid;
    }

    std::vector<Persistence::Representation> representations() const;
    // Replaces the whole map; of repeated uuids the last one stays.
    void setRepresentations(const std::vector<Persistence::Representation>& representations);
    std::vector<std::string> representationsUuids() const;
    std::optional<Persistence::Representation> representation(const std::string& withUuid) const;
    void storeRepresentation(const Persistence::Representation& representation);
    void setThumbnailComputationStatus(const Persistence::ThumbnailComputationStatusSet& status,
                                       const std::string& forRepresentationUuid);

    const std::string& masterUuid() const { return master.internalUuid; }
    bool isVideo() const { return master.mediaFileType == Persistence::MediaFileTypes::video; }
    bool isImage() const { return master.mediaFileType == Persistence::MediaFileTypes::image; }
    Persistence::PathDetails masterPathDetails() const;
    Persistence::PathDetails previewPathDetails() const;
    Persistence::PathDetails pathDetails(bool ofMasterFile) const;
    Persistence::MasterDetails masterDetails() const;
    bool needsMasterPreviews() const;
    bool isLargeTiffMaster() const;
    bool isUnadjustedFolderOrCloudVersion(const Persistence::Representation& representation) const;
    bool isUnadjustedCaptureOneOrLuminarNeoVersion(const Persistence::Representation& representation) const;
};
// Keys sourceUuid, sourceId, sourceType (raw value), master, masterVolume,
// masterPathLocation (null when absent) and representations (a list).
void to_json(Platform::JSON& j, const MasterVersionsThumbnailsAggregate& a);
void from_json(const Platform::JSON& j, MasterVersionsThumbnailsAggregate& a);

// The spelling is the stored type's name.
struct RepresentationThumnbnailIntegrity {
    std::string internalUuid;
    Persistence::ThumbnailComputationStatusSet thumbnailComputationStatus;
    std::int64_t sourceId = 0;
    std::string sourceUuid;
    std::string masterUuid;
    Persistence::MediaFileTypes masterMediaFileType = Persistence::MediaFileTypes::image;

    Core::ThumbnailFormat thumbnailFormat() const;
};

// Fingerprints the thumbnail bytes (SHA-256, lower-case hex) into
// thumbnailFingerPrint; for an image whose render signature is unset or a
// thumbnail fingerprint, the signature follows. No bytes clears the
// fingerprint only.
std::optional<std::string> updateThumbnailFingerPrint(Persistence::Representation& representation,
                                                      const std::optional<Platform::Data>& bytes);

// Adds each size's present status unless the given set holds its write
// failure; never removes a status.
Persistence::ThumbnailComputationStatusSet addingPresentSizes(const std::vector<Core::ThumbnailsSize>& sizes,
                                                              const Persistence::ThumbnailComputationStatusSet& to);

inline constexpr const char* thumbnailFingerprintKind = "thumbnailFingerprint";

} // namespace SourceIngestion
