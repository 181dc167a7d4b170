#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Persistence/Models/App/Metadata/CatalogEnums.h"

namespace Persistence {

// The descriptive metadata row of one version (table "metadata"): the hub
// that its EXIF, IPTC, social and video rows point back at.
struct Metadata {
    std::optional<std::int64_t> id;
    std::string externalId;
    std::optional<std::string> title;
    std::optional<std::string> caption;
    std::optional<std::string> rights;
    std::optional<std::string> creator;
    std::optional<std::string> usageTerms;
    std::int64_t rating = 0;
    bool favorite = false;
    PhotoColorTag colorTag = PhotoColorTag::clear;
    PhotoStatusFlag flagStatus = PhotoStatusFlag::none;
    std::optional<std::int64_t> fileSize;
    ImageType fileFormat = ImageType::Unknown;
    VideoType videoFormat = VideoType::Unknown;

    // A fresh external identifier; everything else at its default.
    Metadata();

    static constexpr const char* databaseTableName = "metadata";
    // Only the columns that requests filter or sort on.
    struct Columns {
        static constexpr const char* externalId = "externalId";
        static constexpr const char* colorTag = "colorTag";
        static constexpr const char* fileFormat = "fileFormat";
        static constexpr const char* videoFormat = "videoFormat";
        static constexpr const char* rating = "rating";
        static constexpr const char* fileSize = "fileSize";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using M = Metadata;
        return std::tuple{column("id", &M::id),
                          column(Columns::externalId, &M::externalId),
                          column("title", &M::title),
                          column("caption", &M::caption),
                          column("rights", &M::rights),
                          column("creator", &M::creator),
                          column("usageTerms", &M::usageTerms),
                          column(Columns::rating, &M::rating),
                          column("favorite", &M::favorite),
                          column(Columns::colorTag, &M::colorTag),
                          column("flagStatus", &M::flagStatus),
                          column(Columns::fileSize, &M::fileSize),
                          column(Columns::fileFormat, &M::fileFormat),
                          column(Columns::videoFormat, &M::videoFormat)};
    }
    // NULL or missing columns take the defaults of a new record (a missing
    // externalId a fresh one); a label or format that is no raw value fails.
    static Metadata decode(const CorePersistence::Row& row);

    // The rows that point back at the metadata row through their metadataId,
    // keyed by their table names.
    struct Associations {
        static const Association& exif();
        static const Association& iptc();
        static const Association& socialMetadata();
        static const Association& videoMetadata();
        static const Association& representation();
    };
};

void to_json(Platform::JSON& j, const Metadata& m);
void from_json(const Platform::JSON& j, Metadata& m);

// Likes, comments and permalink of a published item; at most one per
// metadata row (table "socialMetadata"). No column enumeration.
struct SocialMetadata {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> likesCount;
    std::optional<std::int64_t> commentsCount;
    std::optional<std::string> permalink;
    std::optional<std::int64_t> metadataId;

    SocialMetadata() = default;
    SocialMetadata(std::optional<std::int64_t> likesCount, std::optional<std::int64_t> commentsCount,
                   std::optional<std::string> permalink)
        : likesCount(likesCount), commentsCount(commentsCount), permalink(std::move(permalink)) {}

    static constexpr const char* databaseTableName = "socialMetadata";
    static auto databaseColumns() {
        using CorePersistence::column;
        using S = SocialMetadata;
        return std::tuple{column("id", &S::id), column("likesCount", &S::likesCount),
                          column("commentsCount", &S::commentsCount), column("permalink", &S::permalink),
                          column("metadataId", &S::metadataId)};
    }
    bool operator==(const SocialMetadata&) const = default;
    std::size_t hash() const;

    struct Associations {
        static const Association& metadata();
    };
};

void to_json(Platform::JSON& j, const SocialMetadata& s);
void from_json(const Platform::JSON& j, SocialMetadata& s);

// The social row of the representation with that id, if any.
std::optional<SocialMetadata> socialMetadataOfRepresentation(CorePersistence::Database& db,
                                                             std::int64_t representationId);

} // namespace Persistence
