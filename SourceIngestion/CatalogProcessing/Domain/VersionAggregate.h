/*
 * Groups a version record with its metadata and the uuids of the master and source it belongs to,
 * and defines the errors for failed saves. The version and its base metadata are present in each
 * aggregate, whereas EXIF, IPTC, social and video metadata are optional.
 */
#pragma once

// One version of a master with its descriptive metadata records, as
// ingestion builds, saves and caches it. Identified by the version's
// internal uuid.

#include <optional>
#include <string>

#include "Persistence/Models/App/Metadata/Metadata.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/VideoMetadata/VideoMetadataEx.h"
#include "Platform/Foundation/QuilloError.h"
#include "SourceIngestion/CatalogProcessing/Domain/MetadataEntities.h"

namespace SourceIngestion {

struct VersionAggregate {
    // The constructor is private, so an error can be made only through the two factories, which
    // keep code and text in step. Callers can branch on code() without parsing the text.
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { cannotSaveMetadata, cannotSaveVersion };
        static Errors cannotSaveMetadata() { return Errors(Code::cannotSaveMetadata, "cannotSaveMetadata"); }
        static Errors cannotSaveVersion() { return Errors(Code::cannotSaveVersion, "cannotSaveVersion"); }
        Code code() const { return code_; }

    private:
        Errors(Code code, const char* text) : QuilloError(text), code_(code) {}
        Code code_;
    };

    Persistence::Representation version;
    Persistence::Metadata metadata;
    std::optional<EXIFEntity> exif;
    std::optional<IPTCEntity> iptc;
    std::optional<Persistence::SocialMetadata> socialMetadata;
    std::optional<Persistence::VideoMetadataEx> videoMetadata;
    std::string masterUuid;
    std::string sourceUuid;

    const std::string& entityUuid() const { return version.internalUuid; }
    // Compares identity, not content: two aggregates with the same internal uuid are equal even if
    // their metadata differs. Detecting a change needs a comparison of the parts themselves.
    friend bool operator==(const VersionAggregate& a, const VersionAggregate& b) {
        return a.version.internalUuid == b.version.internalUuid;
    }
};

} // namespace SourceIngestion
