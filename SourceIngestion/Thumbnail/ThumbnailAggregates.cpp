/*
 * Holds the logic behind the thumbnail stage's values: access to a master's representations,
 * preview rules, JSON forms and fingerprint updates. The representations live in a map keyed by
 * internalUuid, which the accessors, the JSON code and masterDetails all walk, so their output is
 * ordered by uuid and not by insertion. Changes go through the store and set methods, since the
 * getters return copies. The preview and "unadjusted" rules depend first on the source type, then
 * on the master or the representation.
 */
#include "SourceIngestion/Thumbnail/ThumbnailAggregates.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "CatalogKit/Catalogs/CatalogKeywords.h"
#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Persistence::EditOriginSoftware;
using Persistence::Representation;
using Persistence::SourceType;
using Platform::JSON;

// The key names here must match those from_json reads. The three values are independent, so one
// may be set without the others.
void to_json(JSON& j, const SummaryMetadata& m) {
    j = JSON::object();
    F::putIfPresent(j, "durationValue", m.durationValue);
    F::putIfPresent(j, "timescale", m.timescale);
    F::putIfPresent(j, "frameCount", m.frameCount);
}
void from_json(const JSON& j, SummaryMetadata& m) {
    F::object(j, "SummaryMetadata");
    m.durationValue = F::optionalInt64(j, "durationValue");
    m.timescale = F::optionalInt64(j, "timescale");
    m.frameCount = F::optionalInt64(j, "frameCount");
}

// Copies come out in ascending uuid order, whatever order they were stored in.
std::vector<Representation> MasterVersionsThumbnailsAggregate::representations() const {
    std::vector<Representation> out;
    out.reserve(representationsByUuid.size());
    for (const auto& [uuid, representation] : representationsByUuid)
        out.push_back(representation);
    return out;
}

void MasterVersionsThumbnailsAggregate::setRepresentations(const std::vector<Representation>& representations) {
    // Clearing first drops representations that are not in the new list.
    representationsByUuid.clear();
    for (const auto& representation : representations)
        representationsByUuid[representation.internalUuid] = representation;
}

std::vector<std::string> MasterVersionsThumbnailsAggregate::representationsUuids() const {
    std::vector<std::string> out;
    for (const auto& [uuid, representation] : representationsByUuid)
        out.push_back(uuid);
    return out;
}

// Returns a copy, so editing it leaves the aggregate as it was; pass the edited value to
// storeRepresentation to keep the change.
std::optional<Representation> MasterVersionsThumbnailsAggregate::representation(const std::string& withUuid) const {
    auto it = representationsByUuid.find(withUuid);
    if (it == representationsByUuid.end())
        return std::nullopt;
    return it->second;
}

// Inserts or replaces: an unknown uuid gets a new entry, a known one is overwritten whole, its
// status included.
void MasterVersionsThumbnailsAggregate::storeRepresentation(const Representation& representation) {
    representationsByUuid[representation.internalUuid] = representation;
}

void MasterVersionsThumbnailsAggregate::setThumbnailComputationStatus(
    const Persistence::ThumbnailComputationStatusSet& status, const std::string& forRepresentationUuid) {
    auto it = representationsByUuid.find(forRepresentationUuid);
    // An unknown uuid is ignored. Using operator[] here would add an empty representation under
    // that key.
    if (it != representationsByUuid.end())
        it->second.thumbnailComputationStatus = status;
}

Persistence::PathDetails MasterVersionsThumbnailsAggregate::masterPathDetails() const {
    Persistence::PathDetails details;
    details.volume = masterVolume;
    details.location = masterPathLocation;
    details.relativePath = master.masterPath;
    return details;
}

// Only the relative path is filled in; volume and location keep their defaults, unlike in
// masterPathDetails.
Persistence::PathDetails MasterVersionsThumbnailsAggregate::previewPathDetails() const {
    Persistence::PathDetails details;
    details.relativePath = master.previewPath;
    return details;
}

Persistence::PathDetails MasterVersionsThumbnailsAggregate::pathDetails(bool ofMasterFile) const {
    return ofMasterFile ? masterPathDetails() : previewPathDetails();
}

// Repacks the aggregate into the persistence layer's shape. The source fields and summaryMetadata
// are not carried over.
Persistence::MasterDetails MasterVersionsThumbnailsAggregate::masterDetails() const {
    Persistence::MasterDetails details;
    details.master = master;
    for (const auto& [uuid, representation] : representationsByUuid) {
        Persistence::RepresentationDetails one;
        one.representation = representation;
        // The aggregate knows no parent nodes or keywords, so both sets are given as empty.
        one.parentsNodesIds = std::set<std::int64_t>{};
        one.parentsKeywordsIds = std::set<std::int64_t>{};
        details.representationsDetails.push_back(std::move(one));
    }
    details.volume = masterVolume;
    details.pathLocation = masterPathLocation;
    return details;
}

namespace {

bool isOneOf(SourceType type, std::initializer_list<SourceType> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Looks at the last extension only, ignoring case: "scan.TIF" matches, "scan.tif.jpg" does not.
bool isTiff(const std::string& path) {
    auto extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".tiff" || extension == ".tif";
}

} // namespace

// For the listed source types each image master qualifies; for other types only a large TIFF does.
// A master that is not an image never qualifies.
bool MasterVersionsThumbnailsAggregate::needsMasterPreviews() const {
    if (isOneOf(sourceType, {SourceType::Finder, SourceType::GooglePhotos, SourceType::iMovie, SourceType::Instagram,
                             SourceType::LightroomCloud, SourceType::CaptureOne, SourceType::LuminarNeo,
                             SourceType::CaptureOneSession}))
        return isImage();
    return isLargeTiffMaster() && isImage();
}

bool MasterVersionsThumbnailsAggregate::isLargeTiffMaster() const {
    // The path is tested before it is dereferenced, so a master without one gives false. The
    // longer side must exceed 1000: 800 by 1200 passes, 1000 by 1000 does not.
    return master.masterPath && isTiff(*master.masterPath) && std::max(master.pixelWidth, master.pixelHeight) > 1000.0;
}

// Needs a listed source type, an origin that counts as unedited and a zero adjustment status. No
// origin at all counts as unedited, and so do the three programs named below.
bool MasterVersionsThumbnailsAggregate::isUnadjustedFolderOrCloudVersion(const Representation& representation) const {
    if (!isOneOf(sourceType, {SourceType::Finder, SourceType::GooglePhotos, SourceType::iMovie, SourceType::Instagram,
                              SourceType::LightroomCloud}))
        return false;
    const auto& origin = representation.editOrigin;
    bool unedited = !origin || *origin == EditOriginSoftware::DxOPureRAW || *origin == EditOriginSoftware::TopazPhotoAI ||
                    *origin == EditOriginSoftware::Affinity;
    return unedited && representation.adjustmentStatus.rawValue == 0;
}

// Does not look at editOrigin, unlike the folder and cloud rule. The two type lists share no
// entry, so a representation meets at most one of these rules; together they make up the list in
// needsMasterPreviews, so consider all three when adding a source type.
bool MasterVersionsThumbnailsAggregate::isUnadjustedCaptureOneOrLuminarNeoVersion(
    const Representation& representation) const {
    return isOneOf(sourceType, {SourceType::CaptureOne, SourceType::LuminarNeo, SourceType::CaptureOneSession}) &&
           representation.adjustmentStatus.rawValue == 0;
}

void to_json(JSON& j, const MasterVersionsThumbnailsAggregate& a) {
    j = JSON::object();
    j["sourceUuid"] = a.sourceUuid;
    j["sourceId"] = a.sourceId;
    j["sourceType"] = static_cast<int>(a.sourceType);
    j["master"] = a.master;
    j["masterVolume"] = a.masterVolume;
    j["masterPathLocation"] = a.masterPathLocation ? JSON(*a.masterPathLocation) : JSON(nullptr);
    // Written as a list without the map keys, since each representation carries its own
    // internalUuid. summaryMetadata is not written.
    JSON representations = JSON::array();
    for (const auto& [uuid, representation] : a.representationsByUuid)
        representations.push_back(JSON(representation));
    j["representations"] = std::move(representations);
}

// Fields are assigned one by one, so when decoding throws, the target may be partly overwritten
// and should be discarded.
void from_json(const JSON& j, MasterVersionsThumbnailsAggregate& a) {
    F::object(j, "MasterVersionsThumbnailsAggregate");
    a.sourceUuid = F::requiredString(j, "sourceUuid");
    a.sourceId = F::requiredInt64(j, "sourceId");
    // The stored number is checked before it becomes an enum value; an unknown one ends decoding
    // with dataCorrupted.
    auto type = Persistence::SourceTypes::fromRawValue(F::requiredInt64(j, "sourceType"));
    if (!type)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted, "unknown sourceType");
    a.sourceType = *type;
    a.master = F::requiredValue<Persistence::Master>(j, "master");
    a.masterVolume = F::requiredValue<Persistence::Volume>(j, "masterVolume");
    a.masterPathLocation = F::optionalValue<Persistence::PathLocation>(j, "masterPathLocation");
    // The JSON holds no summary, so one left in a reused object is cleared here.
    a.summaryMetadata.reset();
    // Rebuilds the map keys from each representation's internalUuid.
    a.setRepresentations(F::requiredList<Representation>(j, "representations"));
}

// JPEG is the fallback: a set without the HEIC status, even an empty one, gives JPEG.
Core::ThumbnailFormat RepresentationThumnbnailIntegrity::thumbnailFormat() const {
    return thumbnailComputationStatus.contains(Persistence::ThumbnailComputationStatuses::heicFormat)
               ? Core::ThumbnailFormat::HEIC
               : Core::ThumbnailFormat::JPEG;
}

std::optional<std::string> updateThumbnailFingerPrint(Representation& representation,
                                                      const std::optional<Platform::Data>& bytes) {
    // Tests for absence, not length: data that is present but empty is still hashed.
    if (!bytes) {
        representation.thumbnailFingerPrint.reset();
        return std::nullopt;
    }
    auto fingerprint = CatalogKit::sha256Hex(std::string(bytes->begin(), bytes->end()));
    representation.thumbnailFingerPrint = fingerprint;
    // A signature of another kind is left alone, so it does not change when the thumbnail bytes
    // do.
    if (representation.masterMediaFileType == Persistence::MediaFileTypes::image &&
        (!representation.renderSignatureKind || *representation.renderSignatureKind == thumbnailFingerprintKind)) {
        representation.renderSignature = fingerprint;
        // Recording the kind lets the next call pass the check above and keep the signature in
        // step with the fingerprint.
        representation.renderSignatureKind = std::string(thumbnailFingerprintKind);
    }
    return fingerprint;
}

Persistence::ThumbnailComputationStatusSet addingPresentSizes(const std::vector<Core::ThumbnailsSize>& sizes,
                                                              const Persistence::ThumbnailComputationStatusSet& to) {
    auto out = to;
    // Failures are looked up in the set passed in. For two sizes of which the first has its write
    // failure there, only the second gains its present status.
    for (auto size : sizes)
        if (!to.contains(Persistence::writeFailedCase(size)))
            out.insert(Persistence::presentCase(size));
    return out;
}

} // namespace SourceIngestion
