/*
 * Turns one version of a catalog's master, photo or video, into the VersionAggregate that
 * ingestion stores. makeVersionAggregate first fills the representation from the definition, then
 * picks one source of descriptive metadata, either the version's own full metadata or a metadata
 * container, and derives the metadata, EXIF, IPTC and social parts from it. Values the
 * representation still lacks, the edit origin and the capture offset, are completed from the EXIF
 * data at the end. Nothing is written to a database here; the helpers work on their arguments
 * alone.
 */
#include "SourceIngestion/CatalogProcessing/Infrastructure/VersionAggregates.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "CatalogKit/Adjustments/GeometryAdjustments.h"
#include "CatalogKit/Adjustments/ImageAdjustmentStack.h"
#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderVersionDefinition.h"
#include "CatalogKit/Catalogs/ReaderVocabularies.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/IPTC.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "Core/FileIdentity/FileIdentity.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterService.h"

namespace SourceIngestion {

using Persistence::RepresentationType;
using Persistence::SourceType;

// Has no default branch, so a compiler that checks switches can point out a source type added
// later. Until it is listed, such a type ends at the final return as Unknown.
RepresentationType representationType(SourceType type) {
    switch (type) {
    case SourceType::Lightroom:
        return RepresentationType::VirtualCopy;
    case SourceType::Aperture:
        return RepresentationType::Version;
    case SourceType::CaptureOne:
    case SourceType::CaptureOneSession:
        return RepresentationType::Variant;
    case SourceType::Finder:
    case SourceType::GooglePhotos:
    case SourceType::FinalCutPro:
    case SourceType::iMovie:
    case SourceType::AdobePremierePro:
        return RepresentationType::File;
    case SourceType::Instagram:
    case SourceType::LightroomCloud:
        return RepresentationType::Web;
    case SourceType::Luminar:
    case SourceType::LuminarAI:
    case SourceType::iViewMedia:
    case SourceType::MediaPro:
    case SourceType::ApplePhotos:
    case SourceType::NewApplePhotos:
    case SourceType::LuminarNeo:
        return RepresentationType::Master;
    case SourceType::Unknown:
        break;
    }
    return RepresentationType::Unknown;
}

namespace {

// Keeps an absent maker apart from a blank one: none stays none, while a text of spaces and tabs
// becomes an empty string. For " Acme " the first kept index is 1 and the last 4, so substr(1, 4)
// gives "Acme".
std::optional<std::string> trimmedMaker(const std::optional<std::string>& make) {
    if (!make)
        return std::nullopt;
    auto begin = make->find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    auto end = make->find_last_not_of(" \t");
    return make->substr(begin, end - begin + 1);
}

// Rounded toward zero; none when unknown, not finite or beyond 64 bits.
std::optional<std::int64_t> truncatedPixels(std::optional<double> value) {
    // The tests have to come before the cast, since converting a double outside the target range
    // is undefined. The limit 9.2e18 lies just under the largest 64-bit value of about 9.22e18.
    if (!value || !std::isfinite(*value) || std::fabs(*value) >= 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// EXIF orientations 5 to 8 exchange rows and columns, so width and height trade places on display.
// A missing orientation counts as not transposed.
bool isTransposed(std::optional<CatalogKit::EXIFOrientation> orientation) {
    return orientation && CatalogKit::EXIFOrientations::rawValue(*orientation) >= 5;
}

// Camera maker, model, lens and ISO become records of their own beside the EXIF row, and a
// position becomes a GPS record. The EXIF row and the GPS record are keyed by the version's uuid.
EXIFEntity exifEntity(const CatalogKit::EXIF& group, const CatalogKit::VersionMediaDefinition& version,
                      const GeocodeLookup& geocode) {
    Persistence::EXIF exif;
    exif.externalId = version.uuid();
    exif.captureDate = storableDate(group.captureDateLocal());
    exif.originalDate = storableDate(group.originalDateLocal());
    exif.originalDateOffset = group.originalDateOffset();
    exif.digitizedDate = storableDate(group.digitizedDateLocal());
    exif.digitizedDateOffset = group.digitizedDateOffset();
    exif.captureDateOffset = group.captureDateOffset();
    exif.cameraLensInfoString = group.photo.lensInfo();
    exif.cameraSerialNumber = group.photo.serialNumber;
    exif.focalLength = group.photo.focalLength;
    exif.focalLengthIn35mmFilm = group.photo.focalLengthIn35mmFilm;
    exif.software = group.photo.software;
    exif.userComment = group.photo.userComment;
    exif.aperture = group.exposure.aperture;
    exif.exposureTime = group.exposure.exposureTime;
    exif.exposureTimeString = group.exposure.exposureTimeText();
    exif.exposureBiasValue = group.exposure.exposureBiasValue;
    exif.brightness = group.exposure.brightness;
    exif.contrast = group.exposure.contrast;
    exif.saturation = group.exposure.saturation;
    exif.sharpness = group.exposure.sharpness;
    exif.exposureMode = group.exposure.exposureMode;
    exif.exposureProgram = group.exposure.exposureProgram;
    exif.meteringMode = group.exposure.meteringMode;
    // The names cross on purpose of meaning: the EXIF light source goes into whiteBalance, and the
    // EXIF white balance, which tells automatic from manual, goes into whiteBalanceMode.
    exif.whiteBalance = group.exposure.lightSource;
    exif.whiteBalanceMode = group.exposure.whiteBalance;
    // Videos carry their orientation in the video group, so the version's type decides which group
    // is read.
    auto orientation = dynamic_cast<const CatalogKit::VideoVersionDefinition*>(&version) ? group.video.orientation
                                                                                       : group.image.orientation;
    if (orientation)
        exif.orientation = CatalogKit::EXIFOrientations::rawValue(*orientation);
    // Stored sizes are those of the displayed picture. With orientation 6, an image of 6000 by
    // 4000 pixels is recorded as 4000 wide and 6000 high.
    const bool transposed = isTransposed(group.image.orientation);
    auto width = transposed ? group.image.pixelHeight : group.image.pixelWidth;
    auto height = transposed ? group.image.pixelWidth : group.image.pixelHeight;
    exif.pixelWidth = group.image.pixelWidth ? width : std::optional<std::int64_t>();
    exif.pixelHeight = group.image.pixelHeight ? height : std::optional<std::int64_t>();
    // A dimension the EXIF group lacks is taken from the version itself, cut to whole pixels and
    // not swapped. It stays empty if the version has no usable value either.
    if (!group.image.pixelWidth)
        exif.pixelWidth = truncatedPixels(version.pixelWidth());
    if (!group.image.pixelHeight)
        exif.pixelHeight = truncatedPixels(version.pixelHeight());
    exif.dataRate = group.video.dataRate;
    exif.duration = group.video.duration;
    exif.fps = group.video.fps;
    exif.videoCodec = group.video.codec;
    exif.videoBitDepth = group.video.bitDepth;
    exif.audioCodec = group.audio.codec;
    exif.audioSampleRate = group.audio.audioSampleRate;
    exif.audioBitsPerSample = group.audio.audioBitsPerSample;

    EXIFEntity entity;
    entity.exif = exif;
    // Only the maker is trimmed; model and lens are handed on as they were read.
    entity.cameraMaker = Persistence::makeCameraMaker(trimmedMaker(group.photo.make));
    entity.cameraModel = Persistence::makeCameraModel(group.photo.model);
    entity.cameraLens = Persistence::makeCameraLens(group.photo.lens);
    entity.iso = Persistence::makeISO(group.exposure.ISO);
    auto latitude = group.gps.latitude();
    auto longitude = group.gps.longitude();
    // A GPS record needs both coordinates or an altitude. A latitude without a longitude is not
    // enough by itself, but an altitude alone is.
    if ((latitude && longitude) || group.gps.altitude) {
        Persistence::ExifGPS gps(latitude, longitude, group.gps.altitude, group.gps.imgDirection());
        entity.gps = Persistence::GPS::make(version.uuid(), gps);
        // The lookup runs only for a complete, finite position and when a geocode function was
        // supplied. An altitude-only record therefore has no geocode id.
        if (entity.gps && latitude && longitude && std::isfinite(*latitude) && std::isfinite(*longitude) && geocode)
            entity.gps->geoCodeId = geocode(*latitude, *longitude);
    }
    return entity;
}

// An absent list stays absent, while an empty one becomes an empty text. The separator depends on
// the text so far, not on the position: "a", "b" gives "a, b", and a leading empty item adds no
// comma, so "", "b" gives "b".
std::optional<std::string> joined(const std::optional<std::vector<std::string>>& list) {
    if (!list)
        return std::nullopt;
    std::string text;
    for (const auto& item : *list) {
        if (!text.empty())
            text.append(", ");
        text.append(item);
    }
    return text;
}

// Wraps a text in a record of its lookup type, or gives none when there is no text. An empty text
// still makes a record.
template <typename R> std::optional<R> lookup(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    R record;
    // The id is left empty, so the record carries its text and no claim to an existing row.
    record.id.reset();
    // Postal codes keep their text in code, the other types in name. The choice is made at compile
    // time, so a type needs just the member its branch uses.
    if constexpr (std::is_same_v<R, Persistence::PostalCode>)
        record.code = *text;
    else
        record.name = *text;
    return record;
}

// Lists are flattened into comma-separated text, whereas postal code, countries, cities and
// location leave as separate lookup records. The contact's and the image's country and city are
// kept apart.
IPTCEntity iptcEntity(const CatalogKit::IPTC& group, const CatalogKit::VersionMediaDefinition& version) {
    Persistence::IPTC iptc;
    iptc.externalId = version.uuid();
    iptc.contactCreator = joined(group.contact.creator);
    iptc.contactJobTitle = group.contact.jobTitle;
    iptc.contactAddress = group.contact.address;
    iptc.contactStateProvince = group.contact.stateProvince;
    iptc.contactPhone = group.contact.phone;
    iptc.contactEmail = group.contact.email;
    iptc.contactWebsite = group.contact.website;
    iptc.contentHeadline = group.content.headline;
    iptc.contentDescription = group.content.description;
    iptc.contentCategory = group.content.category;
    iptc.contentDescriptionWriter = joined(group.content.descriptionWriter);
    iptc.contentOtherCategories = joined(group.content.otherCategories);
    iptc.contentKeywords = joined(group.content.keywords);
    iptc.contentFaces = joined(group.content.faces);
    iptc.imageDateCreated = storableDate(group.image.dateCreated);
    iptc.imageIntellectualGenre = joined(group.image.intellectualGenre);
    iptc.imageScene = joined(group.image.iptcScene);
    iptc.imageStateProvince = group.image.stateProvince;
    iptc.imageCountryIsoCode = group.image.countryIsoCode;
    iptc.statusTitle = group.status.title;
    iptc.statusJobIdentifier = group.status.jobIdentifier;
    iptc.statusInstructions = group.status.instructions;
    iptc.statusCreditLine = joined(group.status.creditLine);
    iptc.statusSource = group.status.source;
    iptc.copyright = group.copyright.copyright;
    iptc.copyrightUsageTerms = group.copyright.usageTerms;
    iptc.copyrightInfoUrl = group.copyright.copyrightInfoUrl;

    IPTCEntity entity;
    entity.iptc = iptc;
    entity.contactPostalCode = lookup<Persistence::PostalCode>(group.contact.postalCode);
    entity.contactCountry = lookup<Persistence::Country>(group.contact.country);
    entity.contactCity = lookup<Persistence::City>(group.contact.city);
    entity.imageCountry = lookup<Persistence::Country>(group.image.country);
    entity.imageCity = lookup<Persistence::City>(group.image.city);
    entity.imageLocation = lookup<Persistence::Location>(group.image.location);
    return entity;
}

// x:y:w:h, four decimals each.
std::string serializedRect(const CatalogKit::AdjustmentRect& rect) {
    // snprintf cuts the text at the buffer's size instead of writing past it. A normalized crop
    // needs far less: 0.1, 0, 0.8 and 1 give "0.1000:0.0000:0.8000:1.0000", 27 characters.
    char text[160];
    std::snprintf(text, sizeof text, "%.4f:%.4f:%.4f:%.4f", rect.origin.x, rect.origin.y, rect.size.width,
                  rect.size.height);
    return text;
}

// Representation sizes use 0 for unknown, unlike the EXIF sizes, which stay empty.
std::int64_t wholePixels(std::optional<double> value) { return truncatedPixels(value).value_or(0); }

// Condenses the stack's separate answers into one status set, which applyPixelSize reads
// afterwards. Crop and straightening are written only if present, so otherwise the representation
// keeps the values it had.
void applyAdjustments(Persistence::Representation& r, const CatalogKit::ImageAdjustmentStack& stack) {
    Persistence::AdjustmentStatus::Stack answers;
    answers.hasDevelopAdjustments = stack.hasDevelopAdjustments();
    answers.isCropped = stack.isCropped();
    answers.hasEffectLayerAdjustments = stack.hasLocalCorrections();
    answers.hasNativeAdjustments = stack.hasNativeAdjustments();
    answers.hasNonSupportedAdjustments = stack.hasNonSupportedAdjustments();
    r.adjustmentStatus = Persistence::AdjustmentStatus::fromAdjustments(answers);
    if (auto crop = stack.normalizedCropRect())
        r.crop = serializedRect(*crop);
    // A straightening that exists but is switched off is left out, so the stored angle is one that
    // takes effect.
    if (auto straighten = stack.straightenAdjustment(); straighten && straighten->isEnabled())
        r.straighten = straighten->rotation;
}

// A Capture One variant that is cropped shows its straightened size, turned
// to the way the variant is displayed.
void applyPixelSize(Persistence::Representation& r, const CatalogKit::VersionDefinition& still, SourceType type) {
    const bool captureOne = type == SourceType::CaptureOne || type == SourceType::CaptureOneSession;
    // Relies on adjustmentStatus being filled already, so applyAdjustments has to run first.
    // Without the geometry flag, or for another source type, the version's own size is used.
    if (!captureOne || !r.adjustmentStatus.contains(Persistence::AdjustmentStatus::geometry)) {
        r.pixelWidth = wholePixels(still.pixelWidth());
        r.pixelHeight = wholePixels(still.pixelHeight());
        return;
    }
    auto size = still.straightenedMasterPixelSize();
    // Without a straightened size both dimensions become 0.
    std::int64_t width = size ? wholePixels(size->width) : 0, height = size ? wholePixels(size->height) : 0;
    auto orientation = still.masterOrientation();
    const int rotation = still.rotation().value_or(0);
    // Rotation is compared with exactly 0 and 180; any other value counts as sideways.
    const bool upright = rotation == 0 || rotation == 180;
    // Two quarter turns cancel out, so the sides are swapped when just one of them applies. For
    // 6000 by 4000 with orientation 6, rotation 0 gives 4000 by 6000, while rotation 90 leaves
    // 6000 by 4000. A missing orientation swaps as well.
    if (!orientation || isTransposed(orientation) == upright)
        std::swap(width, height);
    r.pixelWidth = width;
    r.pixelHeight = height;
}

std::optional<Persistence::EditOriginSoftware> affinityOrigin(const CatalogKit::VersionMediaDefinition& version) {
    if (auto path = version.masterPath(); path && CatalogKit::MetaUtilities::isAffinity(*path))
        return Persistence::EditOriginSoftware::Affinity;
    return std::nullopt;
}

// A sidecar type settles the answer before the file path is looked at. A Finder version with a
// plain xmp or unmanaged type therefore gets no origin here, even for an Affinity file;
// makeVersionAggregate may still find one from the EXIF software name.
std::optional<Persistence::EditOriginSoftware> editOrigin(const CatalogKit::VersionMediaDefinition& version) {
    auto finder = dynamic_cast<const CatalogKit::FinderVersionItem*>(&version);
    if (!finder || !finder->record().sideCarType)
        return affinityOrigin(version);
    switch (*finder->record().sideCarType) {
    case CatalogKit::SideCarType::on1:
        return Persistence::EditOriginSoftware::ON1;
    case CatalogKit::SideCarType::dxo:
        return Persistence::EditOriginSoftware::DXOPhotoLab;
    case CatalogKit::SideCarType::xmpNitro:
        return Persistence::EditOriginSoftware::Nitro;
    case CatalogKit::SideCarType::noneOrUnmanaged:
    case CatalogKit::SideCarType::xmp:
        break;
    }
    return std::nullopt;
}

// Where a version's descriptive metadata comes from: the full metadata of its
// own, or else the metadata container of its definition.
struct MetadataSource {
    // Held by shared pointer together with its EXIF and IPTC groups, so the raw pointers given out
    // below stay valid for as long as this object does.
    std::shared_ptr<const CatalogKit::PhotoFullMetadata> own;
    std::shared_ptr<const CatalogKit::EXIF> ownExif;
    std::shared_ptr<const CatalogKit::IPTC> ownIptc;
    MetaContainerPtr container;
    // The photo metadata the definition carries, whichever road was taken.
    std::shared_ptr<const CatalogKit::PhotoMetadata> photo;

    // Once a container exists it alone answers: if it has no EXIF group the result is null, and
    // ownExif is not consulted. The iptc method follows the same rule.
    const CatalogKit::EXIF* exif() const {
        if (container)
            return container->exif ? &*container->exif : nullptr;
        return ownExif.get();
    }
    const CatalogKit::IPTC* iptc() const {
        if (container)
            return container->iptc ? &*container->iptc : nullptr;
        return ownIptc.get();
    }
};

MetadataSource metadataSource(const CatalogKit::MasterMediaDefinition& master,
                              const CatalogKit::VersionMediaDefinition& version,
                              const VersionAggregateOptions& options) {
    MetadataSource described;
    // The version's type decides the road, not whether metadata was found. If fsMetadata returns
    // null, this still returns early, with no container built and the descriptive fields left at
    // their defaults.
    if (auto full = dynamic_cast<const CatalogKit::HasPhotoFullMetadata*>(&version)) {
        described.own = full->fsMetadata();
        described.photo = described.own;
        if (described.own) {
            described.ownExif = described.own->exif();
            described.ownIptc = described.own->iptc();
        }
        return described;
    }
    described.photo = version.metadata();
    // Captures described by reference, so guardedRead has to run the function before it returns; a
    // later run would come too late for the result.
    auto build = [&] {
        // A builder from the options replaces the default, which asks for no file enrichment and
        // passes neither keywords nor faces.
        described.container = options.containerBuilder ? options.containerBuilder(version)
                                                       : metaContainer(version, false, nullptr, std::nullopt);
    };
    // The container reads the master's file: hold a slot of its volume.
    auto path = master.masterPath();
    // With no path there is no volume to hold a slot of, so the build runs directly, as it does
    // when no guard was supplied.
    if (path && !path->empty() && options.guardedRead)
        options.guardedRead(*path, build);
    else
        build();
    return described;
}

std::optional<Persistence::SocialMetadata> socialMetadata(const CatalogKit::PhotoMetadata* photo) {
    // A dynamic_cast of a null pointer gives null, so missing photo metadata and metadata without
    // social data both end as none.
    auto social = dynamic_cast<const CatalogKit::SocialMetadata*>(photo);
    if (!social)
        return std::nullopt;
    return Persistence::SocialMetadata(social->likesCount(), social->commentsCount(), social->permalink());
}

} // namespace

// Gives null both when no container can be made and when making it fails, so callers have a single
// case to handle.
MetaContainerPtr metaContainer(const CatalogKit::PhotoDefinition& definition, bool useFileEnrichment,
                               std::shared_ptr<const std::vector<CatalogKit::CatalogKeyword>> keywords,
                               std::optional<std::vector<std::string>> faces) {
    // sync, not async and wait: the caller runs the build itself within the
    // global queue's width, so workers that are themselves global-queue work
    // cannot starve it.
    return Platform::DispatchQueue::global().sync([&]() -> MetaContainerPtr {
        // A failure derived from std::exception ends as a warning with the version's uuid. The
        // version then loses its container metadata, but its aggregate can still be built.
        try {
            // Keywords and faces are moved out of the captured parameters, so this function may
            // run just once per call.
            auto container = CatalogKit::MetaContainer::make(definition, useFileEnrichment, std::move(keywords),
                                                             std::move(faces));
            if (!container)
                return nullptr;
            return std::make_shared<const CatalogKit::MetaContainer>(std::move(*container));
        } catch (const std::exception& e) {
            CatalogKit::catalogKitLogger()->warning("MasterService | No metadata container for {}: {}",
                                                    definition.uuid(), e.what());
            return nullptr;
        }
    });
}

// The order of steps matters: adjustments before pixel size, preview paths before hasPreview, and
// the representation copied into the aggregate before the EXIF data completes it. Optional
// abilities of a definition are found by dynamic_cast, so a version that lacks one leaves those
// fields at their defaults.
VersionAggregate makeVersionAggregate(const CatalogKit::MasterMediaDefinition& master,
                                      const CatalogKit::VersionMediaDefinition& version,
                                      const MasterAggregate& masterAggregate, const SourceAggregate& sourceAggregate,
                                      const GeocodeLookup& geocode, const VersionAggregateOptions& options) {
    const auto& source = sourceAggregate.source;
    Persistence::Representation r;
    // Derived from the source's namespace and the version's uuid, so ingesting the same version
    // again gives the same identifier as long as both stay the same.
    r.internalUuid = Core::FileIdentity::sha256Identifier(sourceNamespace(source), version.uuid());
    r.externalId = version.uuid();
    r.type = representationType(source.type);
    // Keeps the last path component alone, without the folders.
    if (auto path = version.masterPath())
        r.fileName = std::filesystem::path(*path).filename().string();
    r.versionName = version.versionName();
    r.captureDate = storableDate(version.captureDate());
    if (auto offset = version.captureDateOffset())
        r.captureDateOffset = *offset;
    r.captureDateTimeZoneID = version.captureDateTimeZoneIdentifier();
    r.lastEditedDate = storableDate(version.lastEditedDate());
    r.previewPath = version.previewPath();
    r.thumbnailPath = version.thumbnailPath();
    r.miniThumbnailPath = version.miniThumbnailPath();
    if (auto rotation = version.rotation())
        r.rotation = *rotation;
    r.status = Persistence::RecordStatus::synchronized;
    if (options.heicThumbnails)
        r.thumbnailComputationStatus = Persistence::ThumbnailComputationStatusSet{
            Persistence::ThumbnailComputationStatuses::heicFormat};
    // A first size for every kind of version. Videos keep it, while applyPixelSize below sets it
    // again for stills.
    r.pixelWidth = wholePixels(version.pixelWidth());
    r.pixelHeight = wholePixels(version.pixelHeight());
    if (auto still = dynamic_cast<const CatalogKit::VersionDefinition*>(&version)) {
        r.masterMediaFileType = Persistence::MediaFileTypes::image;
        r.pyramidPreviewPath = still->pyramidPreviewPath();
        r.fullSizePreviewPath = still->fullSizePreviewPath();
        r.pyramidColorProfile = still->pyramidColorProfile();
        // Has to come before applyPixelSize, which looks at the geometry flag set here. A still
        // without a stack keeps its initial status.
        if (auto stack = still->imageAdjustments())
            applyAdjustments(r, *stack);
        applyPixelSize(r, *still, source.type);
        if (auto orientation = still->masterOrientation())
            r.orientation = CatalogKit::EXIFOrientations::rawValue(*orientation);
    } else if (dynamic_cast<const CatalogKit::VideoVersionDefinition*>(&version)) {
        r.masterMediaFileType = Persistence::MediaFileTypes::video;
    }
    // The signature and its kind are separate: a signature can be stored while its kind stays
    // unset.
    if (auto signed_ = dynamic_cast<const CatalogKit::HasRenderSignature*>(&version)) {
        r.renderSignature = signed_->renderSignature();
        if (auto kind = signed_->renderSignatureKind())
            r.renderSignatureKind = CatalogKit::RenderSignatureKinds::rawValue(*kind);
    }
    if (auto editable = dynamic_cast<const CatalogKit::Editable*>(&version)) {
        r.lastMetadataSyncDate = storableDate(editable->lastMetadataSyncDate());
        r.changeTag = editable->changeTag();
    }
    // The sidecar or file path has the first say; the software named in the EXIF data is tried
    // further down if this gives nothing.
    r.editOrigin = editOrigin(version);
    // Has to follow the still branch, which sets two of the three paths. Thumbnails do not count
    // as a preview.
    r.hasPreview = r.previewPath || r.fullSizePreviewPath || r.pyramidPreviewPath;
    r.sourceId = source.id;
    r.masterId = masterAggregate.master.id;

    Persistence::Metadata m;
    m.externalId = version.uuid();
    // Must stay alive to the end of the function, because exif and iptc below point into what it
    // holds.
    const auto described = metadataSource(master, version, options);
    // One source supplies all of these fields; the two are never mixed. If neither exists, they
    // keep their defaults, while color, flag, size and format are still set below.
    if (described.own) {
        const auto& own = *described.own;
        m.title = own.title();
        m.caption = own.caption();
        m.rights = own.rights();
        m.creator = own.creator();
        m.usageTerms = own.usageTerms();
        // A missing rating is stored as 0 and a missing favorite as false, so afterwards they look
        // the same as an explicit 0 or false.
        m.rating = own.rating().value_or(0);
        m.favorite = own.favorite().value_or(false);
    } else if (described.container) {
        const auto& c = *described.container;
        m.title = c.title;
        m.caption = c.description;
        m.rights = c.rights;
        m.creator = c.creator;
        m.usageTerms = c.usageTerms;
        m.rating = c.rating.value_or(0);
        m.favorite = c.favorite.value_or(false);
    }
    const CatalogKit::EXIF* exif = described.exif();
    const CatalogKit::IPTC* iptc = described.iptc();
    // The catalog model's labels and the stored ones share their raw values.
    m.colorTag = Persistence::photoColorTagFromRaw(static_cast<std::int64_t>(version.colorTag()))
                     .value_or(Persistence::PhotoColorTag::clear);
    // A raw value the stored type does not know becomes none instead of an error.
    m.flagStatus = Persistence::photoStatusFlagFromRaw(static_cast<std::int64_t>(version.flagStatus()))
                       .value_or(Persistence::PhotoStatusFlag::none);
    // A size beyond the signed range is as unknown as none.
    const auto fileSize = master.fileSize().value_or(0);
    m.fileSize = fileSize <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                     ? static_cast<std::int64_t>(fileSize)
                     : 0;
    if (auto still = dynamic_cast<const CatalogKit::MasterDefinition*>(&master))
        m.fileFormat = still->fileFormat();
    // A video format that is not recognized becomes Unknown, while a master that is not a video
    // leaves the field untouched.
    if (auto video = dynamic_cast<const CatalogKit::VideoMasterDefinition*>(&master))
        m.videoFormat = Persistence::videoTypeFromString(video->videoFormat()).value_or(Persistence::VideoType::Unknown);

    VersionAggregate aggregate;
    // Copies the representation, so later changes have to go to aggregate.version; a change to r
    // after this line would be lost.
    aggregate.version = r;
    aggregate.metadata = m;
    if (exif) {
        aggregate.exif = exifEntity(*exif, version, geocode);
        // Used as a fallback, so an origin found from a sidecar or path is not overwritten by the
        // software name.
        if (!aggregate.version.editOrigin && exif->photo.software)
            aggregate.version.editOrigin = Persistence::EditOriginSoftwares::fromSoftwareName(*exif->photo.software);
        // Borrows an offset for a version that has a capture date but no offset of its own. An
        // EXIF date may lend its offset only if it names the same second as the capture date;
        // otherwise the offset could belong to another moment.
        if (!aggregate.version.captureDateOffset && aggregate.version.captureDate) {
            // Fractions are dropped before comparing, so 10:15:30.250 matches 10:15:30. Floor also
            // holds before the epoch, where -0.25 seconds becomes -1 and not 0, so neighbouring
            // seconds are not merged.
            auto seconds = [](Platform::Date d) { return std::chrono::floor<std::chrono::seconds>(d); };
            auto captured = seconds(*aggregate.version.captureDate);
            // The original date is tried before the capture date, and the first pair with both a
            // date and an offset that matches wins. With no match the offset stays empty.
            for (auto [date, offset] : {std::pair{exif->originalDateLocal(), exif->originalDateOffset()},
                                        std::pair{exif->captureDateLocal(), exif->captureDateOffset()}})
                if (date && offset && seconds(*date) == captured) {
                    aggregate.version.captureDateOffset = *offset;
                    break;
                }
        }
    }
    if (iptc)
        aggregate.iptc = iptcEntity(*iptc, version);
    // Reads the photo metadata, which metadataSource sets on both roads, so social data does not
    // depend on which one was taken.
    aggregate.socialMetadata = socialMetadata(described.photo.get());
    // Links the aggregate to its master and source by internal uuid, in addition to the row ids
    // stored in the representation.
    aggregate.masterUuid = masterAggregate.master.internalUuid;
    aggregate.sourceUuid = source.internalUuid();
    return aggregate;
}

} // namespace SourceIngestion
