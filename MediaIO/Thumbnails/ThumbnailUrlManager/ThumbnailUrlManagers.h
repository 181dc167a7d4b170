/*
 * Declares four interfaces for locating stored thumbnails, previews, video files and face images,
 * each with a default implementation that takes its roots from a shared configuration. Callers
 * receive a path or none and do their own reading and writing, except for face images, which the
 * face manager also saves and removes. The image, video and sequence implementations inherit
 * common folder lookups from ThumbnailFolders, while the face implementation stands apart and keys
 * its folders by source uuid.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Core/Image/CGImage.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "Platform/Foundation/QuilloError.h"

namespace Persistence {
// This header uses these records by reference only, so forward declarations are enough; the
// implementation includes the model headers to read their fields.
struct Master;
struct Representation;
struct Source;
struct VideoSequence;
// A scoped enum declared without a type has int underneath, which makes it complete enough to pass
// by value. The full definition must keep int, or the two declarations conflict.
enum class SourceType;
} // namespace Persistence

namespace MediaIO {

// Held through a shared_ptr here, which allows an incomplete type; code that calls the
// configuration needs its header.
class MediaIOModuleConfig;

using OptionalURL = std::optional<std::filesystem::path>;

// Locations of the derived files of the store. Every result is none when a
// root, a source id or a usable uuid is missing; nothing touches the disk
// except where stated. Stateless apart from the configuration; any thread.
class ImageThumbnailUrlManager {
public:
    // Virtual so that an implementation can be destroyed through a pointer to the interface.
    virtual ~ImageThumbnailUrlManager() = default;
    virtual OptionalURL thumbnailFolderURL(std::int64_t forSourceId) const = 0;
    virtual OptionalURL previewFolderURL(std::int64_t forSourceId) const = 0;
    // The type picks the first folder level and the source's name the second. The type is passed
    // separately and is not compared with the source.
    virtual OptionalURL cloudFolderURL(Persistence::SourceType forSourceType,
                                       const Persistence::Source& source) const = 0;
    // The result says where the file belongs, not that it exists; callers check that themselves.
    virtual OptionalURL thumbnailURL(std::optional<std::int64_t> forSourceId, const std::string& uuid,
                                     Core::ThumbnailsSize size, Core::ThumbnailFormat format) const = 0;
    virtual OptionalURL previewURL(std::int64_t forSourceId, const std::string& uuid) const = 0;
    // Shorthand that takes the source id and the internal uuid from the representation.
    virtual OptionalURL thumbnailURL(const Persistence::Representation& representation, Core::ThumbnailsSize size,
                                     Core::ThumbnailFormat format) const = 0;
    // The volume icon folder, created when missing.
    virtual OptionalURL getVolumeThumbnailURL() const = 0;
};

// Has no folder lookups, unlike the image interface; the default implementation offers them
// through its second base, out of reach for holders of this type.
class VideoThumbnailUrlManager {
public:
    virtual ~VideoThumbnailUrlManager() = default;
    virtual OptionalURL compositeURL(std::optional<std::int64_t> forSourceId, const std::string& uuid,
                                     Core::ThumbnailFormat format) const = 0;
    virtual OptionalURL storyboardURL(std::optional<std::int64_t> forSourceId, const std::string& uuid,
                                      Core::ThumbnailFormat format) const = 0;
    // Takes no format, as the description of a storyboard is shared by its image whatever format
    // that has.
    virtual OptionalURL storyboardJSONURL(std::optional<std::int64_t> forSourceId, const std::string& uuid) const = 0;
    virtual OptionalURL summaryURL(std::optional<std::int64_t> forSourceId, const std::string& uuid) const = 0;
    // The index tells apart several scripts of one video and becomes part of the file name.
    virtual OptionalURL scriptURL(std::optional<std::int64_t> forSourceId, const std::string& uuid,
                                  int index) const = 0;
    // The record overloads below read the source id and internal uuid from the record and give the
    // same paths as the overloads with separate arguments.
    virtual OptionalURL summaryURL(const Persistence::Master& forMaster) const = 0;
    virtual OptionalURL storyboardURL(const Persistence::Master& forMaster) const = 0;
    virtual OptionalURL storyboardJSONURL(const Persistence::Master& forMaster) const = 0;
    virtual OptionalURL summaryURL(const Persistence::Representation& forRepresentation) const = 0;
    virtual OptionalURL videoSummaryURL(std::optional<std::int64_t> forSourceId, const std::string& uuid) const = 0;
    // Gives the same path as scriptURL for the same arguments.
    virtual OptionalURL transcriptURL(std::optional<std::int64_t> forSourceId, const std::string& uuid,
                                      int index) const = 0;
    // The file's uuid comes first and the source's second. Both are strings, so swapped arguments
    // compile and yield a different path.
    virtual OptionalURL proxyURL(const std::string& forUuid, const std::string& sourceUuid) const = 0;
    // The folder that holds every proxyURL of this source, one level above the buckets.
    virtual OptionalURL proxyFolderURL(const std::string& forSourceUuid) const = 0;
};

// The sequence supplies its own uuid and its master's, but the source id has to come from the
// caller and cannot be absent.
class VideoSequenceThumbnailUrlManager {
public:
    virtual ~VideoSequenceThumbnailUrlManager() = default;
    virtual OptionalURL inThumbnailURL(const Persistence::VideoSequence& sequence, std::int64_t sourceId,
                                       Core::ThumbnailFormat format) const = 0;
    virtual OptionalURL outThumbnailURL(const Persistence::VideoSequence& sequence, std::int64_t sourceId,
                                        Core::ThumbnailFormat format) const = 0;
    virtual OptionalURL thumbnailURL(const Persistence::VideoSequence& sequence, std::int64_t sourceId,
                                     Core::ThumbnailFormat format) const = 0;
};

// Sources are named by uuid strings here, not by the numeric ids of the other interfaces, so the
// two kinds of folder names do not mix in a call.
class FaceThumbnailUrlManager {
public:
    virtual ~FaceThumbnailUrlManager() = default;
    virtual OptionalURL faceFolderURL(const std::string& forSourceUuid) const = 0;
    // The folder in which faceThumbnailURL places this face; other faces whose uuids begin with
    // the same four characters share it.
    virtual OptionalURL faceBucketFolderURL(const std::string& forSourceUuid, const std::string& faceUuid) const = 0;
    virtual OptionalURL faceThumbnailURL(const std::string& forSourceUuid, const std::string& faceUuid) const = 0;
    // Takes the whole folder with all formats in it, and reports no failure.
    virtual void removeFaceFolder(const std::string& forSourceUuid) const = 0;
    // Limited to the listed faces and the current face format; uuids without a usable path are
    // passed over.
    virtual void removeFaceThumbnails(const std::string& forSourceUuid, const std::set<std::string>& faceUuids) const = 0;
    // Leaves an existing file alone; throws FaceThumbnailUrlManagerError when encoding fails.
    virtual void saveThumbnail(const Core::CGImageRef& image, const std::filesystem::path& url) const = 0;
    // The same, as one work item on the global queue; blocks the caller until it is done.
    virtual void saveThumbnailOfFace(const Core::CGImageRef& image, const std::filesystem::path& url) const = 0;
};

// DefaultFaceThumbnailUrlManager.Errors
class FaceThumbnailUrlManagerError : public Platform::QuilloError {
public:
    enum class Code { cannotWriteFaceThumbnail };
    // Takes the path by value because it is kept in the error object and can be moved there.
    explicit FaceThumbnailUrlManagerError(std::filesystem::path to);
    Code code() const { return Code::cannotWriteFaceThumbnail; }
    // The reference is valid as long as the error object; copy the path to keep it after the catch
    // block.
    const std::filesystem::path& to() const { return to_; }

private:
    std::filesystem::path to_;
};

// The folder operations the image, video and sequence managers share.
class ThumbnailFolders {
public:
    // In the initializer the outer name is the member and the inner one the parameter, so the
    // pointer is moved and not copied.
    explicit ThumbnailFolders(std::shared_ptr<const MediaIOModuleConfig> config) : config(std::move(config)) {}
    virtual ~ThumbnailFolders() = default;
    virtual OptionalURL thumbnailFolderURL(std::int64_t forSourceId) const;
    virtual OptionalURL previewFolderURL(std::int64_t forSourceId) const;
    virtual OptionalURL cloudFolderURL(Persistence::SourceType forSourceType, const Persistence::Source& source) const;

    // Must not be null: the lookups dereference it without a check. It is a pointer to const
    // shared with other owners, so a manager cannot alter the settings through it.
    std::shared_ptr<const MediaIOModuleConfig> config;
};

// Both bases declare the three folder lookups, the interface as pure virtual. An implementation
// inherited from the other base does not fill those in, so the class overrides each one and
// forwards it; without the forwarders it would stay abstract.
class DefaultImageThumbnailUrlManager : public ImageThumbnailUrlManager, public ThumbnailFolders {
public:
    using ThumbnailFolders::ThumbnailFolders;
    OptionalURL thumbnailFolderURL(std::int64_t forSourceId) const override {
        // The qualified name is required: an unqualified call would dispatch back to this override
        // and recurse without end.
        return ThumbnailFolders::thumbnailFolderURL(forSourceId);
    }
    OptionalURL previewFolderURL(std::int64_t forSourceId) const override {
        return ThumbnailFolders::previewFolderURL(forSourceId);
    }
    OptionalURL cloudFolderURL(Persistence::SourceType forSourceType, const Persistence::Source& source) const override {
        return ThumbnailFolders::cloudFolderURL(forSourceType, source);
    }
    OptionalURL thumbnailURL(std::optional<std::int64_t> forSourceId, const std::string& uuid, Core::ThumbnailsSize size,
                             Core::ThumbnailFormat format) const override;
    OptionalURL previewURL(std::int64_t forSourceId, const std::string& uuid) const override;
    // Overrides both overloads of the name. Overriding one alone would hide the other for callers
    // that hold this class.
    OptionalURL thumbnailURL(const Persistence::Representation& representation, Core::ThumbnailsSize size,
                             Core::ThumbnailFormat format) const override;
    OptionalURL getVolumeThumbnailURL() const override;
};

// Needs no forwarders, since its interface does not declare the folder lookups and the inherited
// names are therefore unambiguous.
class DefaultVideoThumbnailUrlManager : public VideoThumbnailUrlManager, public ThumbnailFolders {
public:
    using ThumbnailFolders::ThumbnailFolders;
    OptionalURL compositeURL(std::optional<std::int64_t> forSourceId, const std::string& uuid,
                             Core::ThumbnailFormat format) const override;
    OptionalURL storyboardURL(std::optional<std::int64_t> forSourceId, const std::string& uuid,
                              Core::ThumbnailFormat format) const override;
    OptionalURL storyboardJSONURL(std::optional<std::int64_t> forSourceId, const std::string& uuid) const override;
    OptionalURL summaryURL(std::optional<std::int64_t> forSourceId, const std::string& uuid) const override;
    OptionalURL scriptURL(std::optional<std::int64_t> forSourceId, const std::string& uuid, int index) const override;
    OptionalURL summaryURL(const Persistence::Master& forMaster) const override;
    OptionalURL storyboardURL(const Persistence::Master& forMaster) const override;
    OptionalURL storyboardJSONURL(const Persistence::Master& forMaster) const override;
    OptionalURL summaryURL(const Persistence::Representation& forRepresentation) const override;
    OptionalURL videoSummaryURL(std::optional<std::int64_t> forSourceId, const std::string& uuid) const override;
    OptionalURL transcriptURL(std::optional<std::int64_t> forSourceId, const std::string& uuid,
                              int index) const override;
    OptionalURL proxyURL(const std::string& forUuid, const std::string& sourceUuid) const override;
    OptionalURL proxyFolderURL(const std::string& forSourceUuid) const override;
};

// Combines its bases in the same way as the video manager, so the folder lookups are reached
// through the class itself or ThumbnailFolders.
class DefaultVideoSequenceThumbnailUrlManager : public VideoSequenceThumbnailUrlManager, public ThumbnailFolders {
public:
    using ThumbnailFolders::ThumbnailFolders;
    OptionalURL inThumbnailURL(const Persistence::VideoSequence& sequence, std::int64_t sourceId,
                               Core::ThumbnailFormat format) const override;
    OptionalURL outThumbnailURL(const Persistence::VideoSequence& sequence, std::int64_t sourceId,
                                Core::ThumbnailFormat format) const override;
    OptionalURL thumbnailURL(const Persistence::VideoSequence& sequence, std::int64_t sourceId,
                             Core::ThumbnailFormat format) const override;
};

// Keeps its own configuration pointer, as it does not derive from ThumbnailFolders and its folder
// lookup takes a uuid.
class DefaultFaceThumbnailUrlManager : public FaceThumbnailUrlManager {
public:
    using Errors = FaceThumbnailUrlManagerError;
    explicit DefaultFaceThumbnailUrlManager(std::shared_ptr<const MediaIOModuleConfig> config)
        : config(std::move(config)) {}
    OptionalURL faceFolderURL(const std::string& forSourceUuid) const override;
    OptionalURL faceBucketFolderURL(const std::string& forSourceUuid, const std::string& faceUuid) const override;
    OptionalURL faceThumbnailURL(const std::string& forSourceUuid, const std::string& faceUuid) const override;
    void removeFaceFolder(const std::string& forSourceUuid) const override;
    void removeFaceThumbnails(const std::string& forSourceUuid, const std::set<std::string>& faceUuids) const override;
    void saveThumbnail(const Core::CGImageRef& image, const std::filesystem::path& url) const override;
    void saveThumbnailOfFace(const Core::CGImageRef& image, const std::filesystem::path& url) const override;

    // Read on each call and must not be null, for the folder root as well as for the face format.
    std::shared_ptr<const MediaIOModuleConfig> config;
};

} // namespace MediaIO
