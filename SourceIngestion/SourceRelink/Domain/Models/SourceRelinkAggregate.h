#pragma once

// One source with everything a relink rewrites when its catalog or folder
// has moved: the source record, its volume and path location, the preview
// paths inside the catalog's own preview folders, and the root of a folder
// source's tree. Loaded, rewritten once in memory and saved in one
// transaction; a value, used by one thread at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Persistence/Models/App/FileSystemFolder/FileSystemFolder.h"
#include "Persistence/Models/App/Master/PathLocation.h"
#include "Persistence/Models/App/Representation/RepresentationValueTypes.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Models/App/Volume/Volume.h"
#include "Platform/Foundation/QuilloError.h"

namespace SourceIngestion {

struct MasterRelinkEntity {
    std::string uuid;
    Persistence::SourceType sourceType = Persistence::SourceType::Unknown;
    bool referenced = false;
    std::optional<std::string> previewPath;
    std::optional<std::string> masterPath;
    std::optional<std::int64_t> locationId;
    std::optional<std::int64_t> volumeId;

    void relinkPreviewPath(const std::filesystem::path& from, const std::filesystem::path& to);
    void update(const Persistence::PathLocation& location);
};

struct RepresentationRelinkEntity {
    std::string uuid;
    Persistence::SourceType sourceType = Persistence::SourceType::Unknown;
    Persistence::AdjustmentStatus adjustmentStatus;
    std::optional<std::string> pyramidPreviewPath;
    std::optional<std::string> previewPath;
    std::optional<std::string> fullSizePreviewPath;
    std::optional<std::string> thumbnailPath;

    void relinkPaths(const std::filesystem::path& from, const std::filesystem::path& to);
};

// Lightroom Classic, Capture One catalogs and sessions, and folders.
bool isRelinkable(const Persistence::Source& source);

class SourceRelinkAggregate {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { emptyCatalogVolume, invalidFileSystemFolder, invalidSourceTypeRelink };
        static Errors emptyCatalogVolume(const std::string& at);
        static Errors invalidFileSystemFolder(const std::string& at);
        static Errors invalidSourceTypeRelink(Persistence::SourceType sourceType, const std::string& at);
        Code code() const { return code_; }

    private:
        Errors(Code code, const std::string& text) : QuilloError(text), code_(code) {}
        Code code_;
    };

    // The volume holding a URL, as the catalog model sees it; none when it
    // cannot be read. Replaceable for tests.
    struct VolumeOfURL {
        Persistence::Volume volume;
        std::filesystem::path volumePath;
    };
    using VolumeLookup = std::function<std::optional<VolumeOfURL>(const std::filesystem::path&)>;
    static VolumeLookup systemVolumes();

    Persistence::Source source;
    std::vector<MasterRelinkEntity> mastersRelinks;
    std::vector<RepresentationRelinkEntity> representationsRelinks;
    Persistence::Volume volume;
    std::optional<Persistence::PathLocation> pathLocation;
    std::vector<Persistence::SourceFileSystemFolder> sourceFileSystemFolders;

    // Rewrites everything for the catalog's new location. Throws Errors or
    // the bookmark error; may leave the aggregate partly rewritten.
    void relink(const std::filesystem::path& toCatalogUrl, const VolumeLookup& volumes = systemVolumes());
    void relinkVolume(const std::filesystem::path& toCatalogUrl, const VolumeLookup& volumes = systemVolumes());
    void relinkSourceFS(const std::filesystem::path& toCatalogUrl);
};

// A stored path moved from under `oldPrefix` to under `newPrefix`; none
// when either prefix is missing.
std::optional<std::string> rebasedPath(const std::optional<std::string>& path,
                                       const std::optional<std::string>& oldPrefix,
                                       const std::optional<std::string>& newPrefix);

} // namespace SourceIngestion
