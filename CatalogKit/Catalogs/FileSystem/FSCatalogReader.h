#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "CatalogKit/Catalogs/CatalogHelperConfiguration.h"
#include "CatalogKit/Catalogs/CatalogInfo.h"
#include "CatalogKit/Catalogs/CatalogSignature.h"
#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CatalogKit/Catalogs/FSCatalogHelper.h"

namespace CatalogKit {

// Where a folder-like reader is rooted: its URL and the volume holding it.
struct FSCatalogRoot {
    std::filesystem::path url;
    CatalogVolume volume;

    // None when the root cannot be formed (with `requiresExistingDirectory`,
    // a path that is no existing folder) or no volume can be built for it.
    static std::optional<FSCatalogRoot> make(const std::string& path, bool requiresExistingDirectory);
};

// What the last scan of a folder-like catalog found, and the summaries made
// from it. A plain value: the reader that owns it serialises scans and reads.
struct FSCatalogContents {
    // Supported media files.
    std::set<std::filesystem::path> filesUrls;
    std::set<std::filesystem::path> foldersUrls;
    // Files of a known image or video kind the system cannot play.
    std::set<std::filesystem::path> unsupportedMediaUrls;

    // Sorts the files of a walk into supported and unsupported media.
    static FSCatalogContents classify(const std::vector<std::filesystem::path>& files,
                                      const std::vector<std::filesystem::path>& folders);

    CatalogPhotoCount photoCount() const;
    CatalogVideoCount videoCount() const;
    // Files whose size cannot be read count 0.
    std::uint64_t totalFilesSize() const;
    std::int64_t lenientVideoCount() const;
};

// Whether a file is playable media by its extension: an image kind, or a video
// kind the system decodes (an MXF file only when its essence is supported).
bool isSupportedMedia(const std::filesystem::path& file);
bool isSupportedVideo(const std::filesystem::path& file);

// The catalog signature of a folder-like catalog: counts only, no dates.
CatalogSignature fsCatalogSignature(const FSCatalogContents& contents, std::int64_t albumCount,
                                    Platform::Date now = Platform::now());

// The base of readers whose catalog is a place on disk: a root and its volume,
// the configuration, a default folder scan and the summaries built from it.
// Thread ownership: scans and summaries run under the caller's serialisation
// (`withStateLock` where loaded state is shared).
class FSCatalogReader : public virtual FSCatalogHelper {
public:
    const FSCatalogRoot& root() const { return root_; }
    const CatalogVolume& volume() const { return root_.volume; }
    bool skipReadRAWDataFromDisk() const { return _skipReadRAWDataFromDisk; }
    bool skipReadMetadataFromDisk() const { return _skipReadMetadataFromDisk; }
    bool restrictMetadataReadToGeometry() const { return _restrictMetadataReadToGeometry; }
    virtual const std::set<std::filesystem::path>& filesUrls() const { return contents_.filesUrls; }
    virtual const std::set<std::filesystem::path>& foldersUrls() const { return contents_.foldersUrls; }
    const std::set<std::filesystem::path>& unsupportedMediaUrls() const { return contents_.unsupportedMediaUrls; }
    virtual void resetVideoMasterLoadedFlag() { _videoMasterFullyLoaded = false; }

    // CatalogHelper
    // The default scan: walks the root once and replaces the three URL sets.
    bool load(CatalogLoadingHint hint) override;
    std::optional<CatalogInfo> getInfo() override;
    std::optional<CatalogSignature> getSignature() override;
    CatalogType getCatalogType() const override;
    std::filesystem::path getCatalogURL() const override { return _url; }
    const CatalogHelperConfiguration& configuration() const override { return configuration_; }

    virtual std::filesystem::path mediaRootURL() const { return _url; }
    virtual CatalogVolume catalogVolume() const { return root_.volume; }
    virtual CatalogPhotoCount photoCount() const { return contents_.photoCount(); }
    virtual CatalogVideoCount videoCount() const { return contents_.videoCount(); }
    virtual std::uint64_t totalFilesSize() const { return contents_.totalFilesSize(); }
    // The album list's size when the reader has albums, else 0.
    virtual std::int64_t albumCount();

protected:
    // Most-derived readers also initialise FSCatalogHelper(root.url, configuration).
    FSCatalogReader(FSCatalogRoot root, CatalogHelperConfiguration configuration)
        : FSCatalogHelper(root.url, configuration), root_(std::move(root)),
          configuration_(std::move(configuration)) {}

    FSCatalogContents contents_;

private:
    FSCatalogRoot root_;
    CatalogHelperConfiguration configuration_;
};

// Tells whether a folder chosen as a source is a Google Photos export.
struct FSCatalogHelperDetector {
    // (the folder is or holds an export, the folder to read as the export:
    // the given one when it holds the export's two JSON files, its "Google
    // Photos" subfolder, or none).
    static std::pair<bool, std::optional<std::string>> detectGooglePhotosExport(const std::string& atPath);
};

} // namespace CatalogKit
