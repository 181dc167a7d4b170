/*
 * Gathers what is stored about one representation into a metadata container, then lays the user's
 * own entries over it. Data goes from the repository's aggregate, topped up with annotation,
 * keywords and faces, into a container built from the stored details. Coordinates, place names,
 * keywords and face names are then written into the sections that container already has.
 */
#include "SourceIngestion/ExportRepresentation/ExportMetadata.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "CatalogKit/Utils/MetaContainer.h"
#include "MediaIO/HighRes/StoredMetadata.h"
#include "MediaIO/MediaProcessing/HighResRepresentationRepository.h"

namespace SourceIngestion {

namespace {

using Status = Persistence::UserKeywordMatch::Status;

// Used for comparing names, so the names that are written keep their own case. ICU does the
// folding, which also covers letters outside ASCII.
std::string lowercased(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
    return out;
}

// The user's included keywords, then the catalog's that the user did not
// exclude; each name once, in ascending order.
std::vector<std::string> keywordNames(const MediaProcessing::RepresentationMetadataAggregate& aggregate) {
    // An exclusion works on the catalog's keywords and ignores case: a user's excluded "Beach"
    // drops the catalog's "beach", while a keyword the user included stays.
    std::set<std::string> names, excluded;
    for (const auto& annotation : aggregate.annotationKeywords.value_or(std::vector<Persistence::KeywordAnnotation>{})) {
        if (annotation.status == Status::Include)
            names.insert(annotation.keyword.displayName());
        else if (annotation.status == Status::Exclude)
            excluded.insert(lowercased(annotation.keyword.displayName()));
    }
    for (const auto& keyword : aggregate.keywords)
        if (!excluded.count(lowercased(keyword.name)))
            names.insert(keyword.name);
    return {names.begin(), names.end()};
}

// Faces that nobody has named yet are skipped.
std::vector<std::string> faceNames(const MediaProcessing::RepresentationMetadataAggregate& aggregate) {
    std::vector<std::string> names;
    for (const auto& face : aggregate.annotationFaces.value_or(std::vector<Persistence::FaceAnnotation>{}))
        if (face.face.name)
            names.push_back(*face.face.name);
    return names;
}

} // namespace

std::shared_ptr<const CatalogKit::MetaContainer>
exportMetadata(const MediaProcessing::HighResRepresentationRepository& repository, std::int64_t representationId) {
    auto aggregate = repository.getRepresentationMetadataAggregate(representationId);
    // An unknown id gives an empty container, not a null pointer.
    if (!aggregate)
        return std::make_shared<const CatalogKit::MetaContainer>();
    // A reference into the aggregate, which therefore has to outlive the lookups below.
    const auto& uuid = aggregate->representation.internalUuid;
    aggregate->annotation = repository.getAnnotation(uuid);
    if (!aggregate->annotationKeywords) {
        auto found = repository.getKeywordAnnotations(uuid);
        aggregate->annotationKeywords.emplace(found.begin(), found.end());
    }
    if (!aggregate->annotationFaces)
        aggregate->annotationFaces = repository.getFaceAnnotations({uuid});

    auto container = std::make_shared<CatalogKit::MetaContainer>(
        MediaIO::StoredMetadata::metaContainer(aggregate->metadataDetails, aggregate->annotation));
    // Without stored details the container goes back as built, before keywords and names are
    // added.
    if (!aggregate->metadataDetails)
        return container;
    const auto& annotation = aggregate->annotation;
    // A container without an EXIF section gets none here. Coordinates are replaced one by one, so
    // a value the annotation lacks leaves the stored one.
    if (container->exif && annotation) {
        auto& gps = container->exif->gps;
        if (annotation->longitude)
            gps.setLongitude(annotation->longitude);
        if (annotation->latitude)
            gps.setLatitude(annotation->latitude);
        if (annotation->altitude)
            gps.altitude = annotation->altitude;
    }
    if (container->iptc) {
        auto& iptc = *container->iptc;
        // Replaces the stored list instead of adding to it, even when the merged list is empty.
        iptc.content.keywords = keywordNames(*aggregate);
        iptc.content.faces = faceNames(*aggregate);
        if (annotation) {
            if (annotation->cityName)
                iptc.image.city = annotation->cityName;
            if (annotation->adminName)
                iptc.image.stateProvince = annotation->adminName;
            if (annotation->countryName)
                iptc.image.country = annotation->countryName;
        }
    }
    return container;
}

} // namespace SourceIngestion
