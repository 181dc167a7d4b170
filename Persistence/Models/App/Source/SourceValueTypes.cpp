#include "Persistence/Models/App/Source/SourceValueTypes.h"

#include <map>

#include "CorePersistence/CorePersistenceModule.h"

namespace Persistence {

namespace SourceTypes {

namespace {
using T = SourceType;
using C = CatalogKit::CatalogTypeID;
using P = ThumbnailRotationPolicy;
using R = RepresentationType;

struct Rule {
    C catalog;
    P rotation;
    R representation;
};

const std::map<T, Rule>& rules() {
    static const std::map<T, Rule> table{
        {T::Lightroom, {C::Lightroom, P::ApplyUserRotation, R::VirtualCopy}},
        {T::Aperture, {C::Aperture, P::NoRotation, R::Version}},
        {T::Luminar, {C::Luminar4, P::NoRotation, R::Master}},
        {T::CaptureOne, {C::CaptureOne, P::NoRotation, R::Variant}},
        {T::Finder, {C::FileSystem, P::ApplyUserRotation, R::File}},
        {T::Instagram, {C::Instagram, P::NoRotation, R::Web}},
        {T::GooglePhotos, {C::GooglePhotos, P::NoRotation, R::File}},
        {T::Unknown, {C::Unknown, P::NoRotation, R::Unknown}},
        {T::LuminarAI, {C::LuminarAI, P::NoRotation, R::Master}},
        {T::iViewMedia, {C::iViewMedia, P::ApplyMasterRotation, R::Master}},
        {T::MediaPro, {C::MediaPro, P::ApplyMasterRotation, R::Master}},
        {T::ApplePhotos, {C::PhotosLegacy, P::NoRotation, R::Master}},
        {T::NewApplePhotos, {C::NewApplePhotos, P::NoRotation, R::Master}},
        {T::LuminarNeo, {C::LuminarNeo, P::NoRotation, R::Master}},
        {T::CaptureOneSession, {C::CaptureOneSession, P::NoRotation, R::Variant}},
        {T::LightroomCloud, {C::LightroomCloud, P::NoRotation, R::Web}},
        {T::FinalCutPro, {C::FinalCutPro, P::NoRotation, R::File}},
        {T::iMovie, {C::iMovie, P::NoRotation, R::File}},
        {T::AdobePremierePro, {C::PremierePro, P::NoRotation, R::File}},
    };
    return table;
}
} // namespace

std::optional<SourceType> fromRawValue(std::int64_t raw) {
    if (raw < 1 || raw > 20 || rules().count(static_cast<T>(raw)) == 0)
        return std::nullopt;
    return static_cast<T>(raw);
}

const std::vector<SourceType>& allCases() {
    static const std::vector<T> cases{T::Lightroom,   T::Aperture,   T::Luminar,        T::CaptureOne,
                                      T::Finder,      T::Instagram,  T::GooglePhotos,   T::Unknown,
                                      T::LuminarAI,   T::iViewMedia, T::MediaPro,       T::ApplePhotos,
                                      T::NewApplePhotos, T::LuminarNeo, T::CaptureOneSession,
                                      T::LightroomCloud, T::FinalCutPro, T::iMovie, T::AdobePremierePro};
    return cases;
}

CatalogKit::CatalogType catalogType(SourceType type) {
    return CatalogKit::CatalogType(rules().at(type).catalog);
}

SourceType fromCatalogType(const CatalogKit::CatalogType& catalogType) {
    const auto raw = catalogType.rawValue;
    if (raw == CatalogKit::CatalogTypeIDs::rawValue(C::Luminar2018) ||
        raw == CatalogKit::CatalogTypeIDs::rawValue(C::Luminar3))
        return T::Luminar;
    if (raw != CatalogKit::CatalogTypeIDs::rawValue(C::Unknown))
        for (const auto& [type, rule] : rules())
            if (CatalogKit::CatalogTypeIDs::rawValue(rule.catalog) == raw)
                return type;
    CorePersistence::logger()->logMessage(Platform::LogLevel::severe,
                                          "No source type for catalog type: " + catalogType.name());
    return T::Unknown;
}

ThumbnailRotationPolicy thumbnailRotationPolicy(SourceType type) {
    return rules().at(type).rotation;
}

RepresentationType representationType(SourceType type) {
    return rules().at(type).representation;
}

} // namespace SourceTypes

namespace SourceStatuses {

std::optional<SourceStatus> fromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return static_cast<SourceStatus>(raw);
}

std::string text(SourceStatus status) {
    static const char* texts[] = {"inactive", "active", "processing", "deleted", "cancelled"};
    return texts[static_cast<int>(status)];
}

const std::set<SourceStatus>& listedStatuses() {
    static const std::set<SourceStatus> statuses{SourceStatus::active, SourceStatus::processing,
                                                 SourceStatus::cancelled};
    return statuses;
}

} // namespace SourceStatuses

namespace SourceIngestionStatuses {

std::optional<SourceIngestionStatus> fromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 14)
        return std::nullopt;
    return static_cast<SourceIngestionStatus>(raw);
}

std::string text(SourceIngestionStatus status) {
    static const char* texts[] = {"pristine",
                                  "loadCatalog",
                                  "loadCatalogSuccess",
                                  "downloadImages",
                                  "downloadImagesSuccess",
                                  "createRepresentations",
                                  "createRepresentationsSuccess",
                                  "processSourceStructure",
                                  "processSourceStructureSuccess",
                                  "createInstants",
                                  "createInstantsSuccess",
                                  "generateThumbnails",
                                  "generateThumbnailsSuccess",
                                  "finished",
                                  "cancelled"};
    return texts[static_cast<int>(status)];
}

} // namespace SourceIngestionStatuses

namespace SourceSubTypes {

std::optional<SourceSubType> fromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<SourceSubType>(raw);
}

std::string text(SourceSubType subType) {
    static const char* texts[] = {"user", "work folder", "hidden"};
    return texts[static_cast<int>(subType)];
}

} // namespace SourceSubTypes

} // namespace Persistence
