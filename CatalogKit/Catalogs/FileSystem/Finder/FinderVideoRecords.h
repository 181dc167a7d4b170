#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderPhotoMetadata.h"
#include "CatalogKit/Utils/VideoType.h"

namespace CatalogKit {

// The record of one video file (or image-sequence folder) of a folder catalog. A plain value.
struct FinderVideoMasterDefinition {
    std::string uuid;
    std::string nodeUuid;
    std::filesystem::path url;
    VideoType videoFormat = VideoType::Unknown;
    // The file's modification date once read; absent when it cannot be read.
    std::optional<Platform::Date> lastEditedDate;
    std::optional<bool> isSupportedFormat;
    std::optional<std::string> signature;
    std::optional<std::uint64_t> fileSize;
    std::optional<FinderPhotoMetadata> fsMetadata;
    std::optional<Platform::Date> lastMetadataSyncDate;
    std::optional<std::int64_t> changeTag;

    // Metadata from the video, size and modification date from the file system.
    void readFileProperties();
};

// The one version of a video, made from the file itself. A plain value.
struct FinderVideoVersionDefinition {
    std::string uuid;
    std::string nodeUuid;
    std::filesystem::path url;
    std::optional<std::string> signature;
    std::optional<FinderPhotoMetadata> fsMetadata;
    PhotoStatusFlag flagStatus = PhotoStatusFlag::none;
    PhotoColorTag colorTag = PhotoColorTag::clear;
    std::optional<Platform::Date> lastEditedDate;
    bool hasRawMaster = false;
    std::shared_ptr<const ImageAdjustmentStack> imageAdjustments;
    std::optional<Platform::Date> lastMetadataSyncDate;
    std::optional<std::int64_t> changeTag;

    static FinderVideoVersionDefinition make(const FinderVideoMasterDefinition& master);
    // Identity, metadata, dates, signature and change tag from the master.
    void update(const FinderVideoMasterDefinition& master);
};

// A video record as the catalog model sees it.
class FinderVideoMasterItem : public VideoMasterDefinition, public HasPhotoFullMetadata {
public:
    explicit FinderVideoMasterItem(FinderVideoMasterDefinition record) : record_(std::move(record)) {}
    const FinderVideoMasterDefinition& record() const { return record_; }

    std::string uuid() const override { return record_.uuid; }
    std::string description() const override {
        return "FinderVideoMasterDefinition " + record_.url.filename().string();
    }
    std::optional<std::string> masterPath() const override { return record_.url.string(); }
    std::string digest() const override;
    std::shared_ptr<const PhotoMetadata> metadata() const override;
    std::shared_ptr<const PhotoFullMetadata> fsMetadata() const override;
    std::optional<Platform::Date> captureDate() const override;
    std::optional<int> captureDateOffset() const override;
    std::optional<std::uint64_t> fileSize() const override { return record_.fileSize; }
    std::optional<double> fileWidth() const override;
    std::optional<double> fileHeight() const override;
    std::optional<double> orientedWidth() const override;
    std::optional<double> orientedHeight() const override;
    std::optional<double> aspectRatio() const override;
    std::optional<int> rotation() const override;
    std::optional<std::string> name() const override;
    std::optional<std::string> videoPath() const override { return record_.url.string(); }
    std::string videoFormat() const override { return VideoTypes::rawValue(record_.videoFormat); }
    std::optional<bool> isSupportedFormat() const override { return record_.isSupportedFormat; }
    std::optional<double> duration() const override;

private:
    FinderVideoMasterDefinition record_;
};

class FinderVideoVersionItem : public VideoVersionDefinition, public HasPhotoFullMetadata {
public:
    explicit FinderVideoVersionItem(FinderVideoVersionDefinition record) : record_(std::move(record)) {}
    const FinderVideoVersionDefinition& record() const { return record_; }

    std::string uuid() const override { return record_.uuid; }
    std::string description() const override { return "FSVideoVersionDefinition " + record_.url.filename().string(); }
    std::optional<std::string> masterPath() const override { return record_.url.string(); }
    std::string digest() const override;
    std::shared_ptr<const PhotoMetadata> metadata() const override;
    std::shared_ptr<const PhotoFullMetadata> fsMetadata() const override;
    PhotoStatusFlag flagStatus() const override { return record_.flagStatus; }
    PhotoColorTag colorTag() const override { return record_.colorTag; }
    std::string masterUuid() const override { return record_.uuid; }
    bool isMasterVersion() const override { return true; }
    std::optional<std::string> versionName() const override { return record_.url.filename().string(); }
    std::optional<Platform::Date> lastEditedDate() const override { return record_.lastEditedDate; }

private:
    FinderVideoVersionDefinition record_;
};

} // namespace CatalogKit
