#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Core/Rotation/Rotation90.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Persistence/Models/App/Metadata/CatalogEnums.h"
#include "Persistence/Models/App/RecordStatus.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

enum class MediaFileTypes { image = 0, video = 1 };

// One media file of an ingested source (table "master"). Rows are read
// through the 31-column default selection and decoded by position.
struct Master {
    // State of the pending re-read of a master's capture date.
    enum class CaptureDateReread { done = 0, pending = 1, failed = 2 };
    static std::optional<CaptureDateReread> captureDateRereadFromRaw(std::int64_t raw);
    static constexpr const char* captureDateRereadColumnName = "captureDateRereadPending";

    std::optional<std::int64_t> id;
    std::string externalId;
    std::string internalUuid;
    std::optional<Platform::Date> captureDate;
    std::optional<std::string> masterPath;
    std::optional<bool> referenced;
    std::optional<std::string> thumbnailPath;
    std::optional<std::string> miniThumbnailPath;
    std::optional<std::string> previewPath;
    std::optional<std::int64_t> rotation;
    std::optional<std::uint32_t> orientation;
    double pixelWidth = 0;
    double pixelHeight = 0;
    std::optional<std::int64_t> pHash;
    double fileWidth = 0;
    double fileHeight = 0;
    std::optional<std::int64_t> locationId;
    std::optional<std::int64_t> instantId = -1;
    std::optional<std::int64_t> metadataId;
    std::optional<std::int64_t> sourceId;
    std::optional<std::int64_t> volumeId;
    double instantScoreReliability = 0;
    std::optional<std::string> originalName;
    RecordStatus status = RecordStatus::synchronized;
    std::optional<std::int64_t> changeTag;
    std::optional<Platform::Date> lastEditedDate;
    std::optional<Platform::Date> lastMetadataSyncDate;
    std::optional<std::string> alternateMasterUuid;
    std::optional<std::string> parentMasterUuid;
    std::optional<std::string> parentVersionUuid;
    MediaFileTypes mediaFileType = MediaFileTypes::image;
    std::optional<std::string> videoPath;
    std::optional<double> duration;
    std::optional<std::int64_t> fsFolderID;

    // Fresh external and internal identifiers, the default instant, synchronized.
    Master();

    static constexpr const char* databaseTableName = "master";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* externalId = "externalId";
        static constexpr const char* internalUuid = "internalUuid";
        static constexpr const char* captureDate = "captureDate";
        static constexpr const char* locationId = "locationId";
        static constexpr const char* masterPath = "masterPath";
        static constexpr const char* referenced = "referenced";
        static constexpr const char* thumbnailPath = "thumbnailPath";
        static constexpr const char* miniThumbnailPath = "miniThumbnailPath";
        static constexpr const char* previewPath = "previewPath";
        static constexpr const char* rotation = "rotation";
        static constexpr const char* fileWidth = "fileWidth";
        static constexpr const char* fileHeight = "fileHeight";
        static constexpr const char* pixelWidth = "pixelWidth";
        static constexpr const char* pixelHeight = "pixelHeight";
        static constexpr const char* pHash = "pHash";
        static constexpr const char* instantScoreReliability = "instantScoreReliability";
        static constexpr const char* metadataId = "metadataId";
        static constexpr const char* instantId = "instantId";
        static constexpr const char* sourceId = "sourceId";
        static constexpr const char* volumeId = "volumeId";
        static constexpr const char* originalName = "originalName";
        static constexpr const char* status = "status";
        static constexpr const char* lastEditedDate = "lastEditedDate";
        static constexpr const char* lastMetadataSyncDate = "lastMetadataSyncDate";
        static constexpr const char* changeTag = "changeTag";
        static constexpr const char* orientation = "orientation";
        static constexpr const char* alternateMasterUuid = "alternateMasterUuid";
        static constexpr const char* parentMasterUuid = "parentMasterUuid";
        static constexpr const char* parentVersionUuid = "parentVersionUuid";
        static constexpr const char* mediaFileType = "mediaFileType";
        static constexpr const char* videoPath = "videoPath";
        static constexpr const char* duration = "duration";
        static constexpr const char* fsFolderID = "fsFolderID";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using M = Master;
        return std::tuple{column(Columns::id, &M::id),
                          column(Columns::externalId, &M::externalId),
                          column(Columns::internalUuid, &M::internalUuid),
                          column(Columns::captureDate, &M::captureDate),
                          column(Columns::locationId, &M::locationId),
                          column(Columns::masterPath, &M::masterPath),
                          column(Columns::referenced, &M::referenced),
                          column(Columns::thumbnailPath, &M::thumbnailPath),
                          column(Columns::miniThumbnailPath, &M::miniThumbnailPath),
                          column(Columns::previewPath, &M::previewPath),
                          column(Columns::rotation, &M::rotation),
                          column(Columns::fileWidth, &M::fileWidth),
                          column(Columns::fileHeight, &M::fileHeight),
                          column(Columns::pixelWidth, &M::pixelWidth),
                          column(Columns::pixelHeight, &M::pixelHeight),
                          column(Columns::pHash, &M::pHash),
                          column(Columns::instantScoreReliability, &M::instantScoreReliability),
                          column(Columns::metadataId, &M::metadataId),
                          column(Columns::instantId, &M::instantId),
                          column(Columns::sourceId, &M::sourceId),
                          column(Columns::volumeId, &M::volumeId),
                          column(Columns::originalName, &M::originalName),
                          column(Columns::status, &M::status),
                          column(Columns::lastEditedDate, &M::lastEditedDate),
                          column(Columns::lastMetadataSyncDate, &M::lastMetadataSyncDate),
                          column(Columns::changeTag, &M::changeTag),
                          column(Columns::orientation, &M::orientation),
                          column(Columns::alternateMasterUuid, &M::alternateMasterUuid),
                          column(Columns::parentMasterUuid, &M::parentMasterUuid),
                          column(Columns::parentVersionUuid, &M::parentVersionUuid),
                          column(Columns::mediaFileType, &M::mediaFileType),
                          column(Columns::videoPath, &M::videoPath),
                          column(Columns::duration, &M::duration),
                          column(Columns::fsFolderID, &M::fsFolderID)};
    }
    // The default selection: every column but the three pairing columns
    // (alternateMasterUuid, parentMasterUuid, parentVersionUuid), in column order.
    static const std::array<const char*, 31>& selectedColumns();
    static std::string databaseSelection();
    // Position p of the row holds the p-th selected column.
    static Master decode(const CorePersistence::Row& row);
    // The columns an update writes: the selected ones, plus each pairing
    // column only when it holds a value, so an update of a master read
    // through the selection never clears them.
    std::vector<std::string> carriedColumns() const;

    // Keyed by the target table's name ("representations" for the versions).
    struct Associations {
        static const Association& representations();
        static const Association& source();
        static const Association& volume();
        static const Association& pathLocation();
        static const Association& instant();
    };

    friend bool operator==(const Master& a, const Master& b) { return a.internalUuid == b.internalUuid; }
    const std::string& entityUuid() const { return internalUuid; }

    std::optional<std::string> fileName() const;
    std::optional<std::string> displayName() const;
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };
    Size pixelSize() const { return {pixelWidth, pixelHeight}; }
    std::optional<std::uint32_t> validOrientation() const;
    EXIFOrientation exifOrientation() const;
    // "jpg (6000 x 4000px)": extension of the file name and the file size.
    std::string formatDescription() const;
    // The quarter turn of `rotation`; none gives noRotation.
    Core::Rotation90 rotation90() const;

    // How bestThumbnail opens a stored image; the image code above this layer
    // supplies it. `open` gives the file's image source, or none when it is
    // no image; `orientedPixelSize` the size of its first image, width and
    // height exchanged for EXIF orientations 5 to 8, or none without one.
    template <typename ImageSource> struct ThumbnailReader {
        std::function<std::optional<ImageSource>(const std::filesystem::path&)> open;
        std::function<std::optional<Size>(const ImageSource&)> orientedPixelSize;
    };
    template <typename ImageSource> struct Thumbnail {
        std::string path;
        ImageSource imageSource;
    };
    // The first of the mini thumbnail, thumbnail and preview whose longer side
    // reaches the size's edge; a missing, unreadable or RAW (but DNG) file is
    // passed over. Never fails.
    template <typename ImageSource>
    std::optional<Thumbnail<ImageSource>> bestThumbnail(Core::ThumbnailsSize size,
                                                        const ThumbnailReader<ImageSource>& reader) const {
        const double minimumEdge = Core::ThumbnailsSizes::rawValue(size);
        for (const auto& path : thumbnailCandidates()) {
            if (!mayServeAsThumbnail(path))
                continue;
            auto source = reader.open(path);
            if (!source)
                continue;
            auto pixels = reader.orientedPixelSize(*source).value_or(Size{});
            double longerSide = std::max(pixels.width, pixels.height);
            if (minimumEdge <= longerSide) {
                logBestThumbnail(minimumEdge, path, longerSide);
                return Thumbnail<ImageSource>{path, std::move(*source)};
            }
        }
        return std::nullopt;
    }
    // The present ones of miniThumbnailPath, thumbnailPath and previewPath, in that order.
    std::vector<std::string> thumbnailCandidates() const;
    // Not a RAW file other than DNG, and a file exists there.
    static bool mayServeAsThumbnail(const std::string& path);

private:
    static void logBestThumbnail(double minimumEdge, const std::string& path, double longerSide);
};

// Updates the master's row, writing only the columns the master carries.
void updateMaster(CorePersistence::Database& db, const Master& master);

void to_json(Platform::JSON& j, const Master& m);
void from_json(const Platform::JSON& j, Master& m);

} // namespace Persistence
