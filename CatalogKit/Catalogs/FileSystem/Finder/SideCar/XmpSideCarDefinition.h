#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarDefinition.h"
#include "CatalogKit/Catalogs/MetadataSync.h"

namespace TavikXMPKit {
class XMPFile;
}

namespace CatalogKit {

// An XMP sidecar beside a media file, plain or the Nitro editor's. The file
// state is captured before the document is read; the metadata writers save
// only while the file still has that state, and a save goes through a
// temporary file renamed into place, keeping every property we do not model.
// Used by one thread at a time.
class XmpSideCarDefinition : public SideCarDefinition,
                             public MetadataSidecar,
                             public std::enable_shared_from_this<XmpSideCarDefinition> {
public:
    // Nothing for a format suffix that names another master, an unreadable or
    // unparsable file, or a Nitro sidecar whose master is not RAW.
    static std::shared_ptr<XmpSideCarDefinition> make(const std::string& sideCarPath,
                                                      const std::optional<std::string>& masterPath);
    // A new, empty sidecar at the master's path with the kind's extension.
    static std::shared_ptr<XmpSideCarDefinition> makeForMasterPath(const std::string& masterPath,
                                                                   SideCarType sideCarType);
    // A new, empty sidecar at a path of the caller's choosing.
    static std::shared_ptr<XmpSideCarDefinition> makeNew(const std::string& sideCarPath, const std::string& masterPath);

    // Names joined by "/"; a name starting with "@" is an attribute. Empty for a key without property.
    static std::vector<std::string> xmpPath(SideCarMetadata key);
    static std::vector<std::string> normalizedKeywords(const std::set<std::string>& keywords);
    static bool isUTCMarked(const std::string& text);

    const std::optional<std::string>& masterPath() const { return masterPath_; }
    const std::shared_ptr<TavikXMPKit::XMPFile>& xmpFile() const { return xmpFile_; }

    // SideCarDefinition
    SideCarType sideCarType() const override { return sideCarType_; }
    std::string fullPath() const override { return fullPath_; }
    std::vector<SideCarVersion> sideCarVersions() const override;
    std::optional<std::string> value(const SideCarVersion& version, SideCarMetadata key) const override;
    std::optional<std::vector<std::string>> values(const SideCarVersion& version, SideCarMetadata key) const override;
    std::optional<Platform::Date> captureDate(const SideCarVersion& version) const override;
    std::optional<int> captureDateOffset(const SideCarVersion& version) const override;
    std::optional<Platform::Date> captureDateUTC(const SideCarVersion& version) const override;
    std::optional<int> captureDateShift(const SideCarVersion&) const override { return std::nullopt; }
    bool isApplicationSpecific() const override { return false; }
    std::optional<Platform::Date> lastEditDate(const SideCarVersion& version) const override;
    std::optional<PhotoStatusFlag> flag(const SideCarVersion& version) const override;
    std::vector<VersionPreview> getPreviews(const SideCarVersion& version,
                                            const SideCarPreviewHelper* helper) const override;
    std::optional<std::vector<std::string>> keywords(const SideCarVersion& version) const override;
    // Only Nitro sidecars that carry edits have one.
    std::shared_ptr<ImageAdjustmentStack> imageAdjustmentStack(const SideCarVersion& version) const override;
    bool updateKeywords(const SideCarVersion& version, const std::vector<std::string>& keywords) override;
    void setPersonsInImage(const SideCarVersion& version, const std::vector<std::string>& names) override;
    bool updateFlag(const SideCarVersion& version, PhotoStatusFlag flag) override;
    void setValue(const SideCarVersion& version, SideCarMetadata key, const std::string& value) override;
    void setValues(const SideCarVersion& version, SideCarMetadata key, const std::vector<std::string>& values) override;
    // Indented UTF-8, atomically. Throws what the write throws; the observed
    // state then stays that of the file as read.
    void save() override;
    bool isMasterVersion(const SideCarVersion&) const override { return true; }

    // The keyword rewrite shared with the catalog writers; true when a list was written.
    bool rewriteKeywords(const std::optional<std::vector<std::string>>& change, std::optional<PhotoStatusFlag> flag,
                         const std::optional<std::string>& faceKeywordRoot, const std::vector<std::string>& faceNames,
                         const std::set<std::string>& keywordSet);
    void writeList(const std::string& name, const std::vector<std::string>& old, const std::vector<std::string>& values);

    // MetadataSidecar: what the metadata-sync save uses. Paths are names joined by "/".
    SideCarFileState observedFileState() const override { return observedFileState_; }
    bool hasVersionData() const override { return xmpFile_ != nullptr; }
    std::map<std::string, std::string> values(const std::vector<std::string>& xmpPaths) const override;
    std::pair<std::vector<std::string>, std::vector<std::string>> keywordLists() const override;
    void mergeKeywords(const StructuredMetadataUpdates& updates, const std::set<std::string>& managedRoots) override;
    void setPersonInImage(const std::vector<std::string>& names) override;
    void setValue(const std::string& xmpPath, const std::string& value) override;
    void setArray(const std::string& xmpPath, const std::vector<std::string>& values) override;
    void write() override { save(); }

private:
    XmpSideCarDefinition() = default;
    std::optional<std::string> dateText() const;
    std::vector<std::string> storedHierarchical() const;
    std::vector<std::string> storedFlat() const;

    SideCarType sideCarType_ = SideCarType::xmp;
    std::string fullPath_;
    std::optional<std::string> masterPath_;
    std::shared_ptr<TavikXMPKit::XMPFile> xmpFile_;
    SideCarFileState observedFileState_;
};

// The sidecars the metadata-sync save reads and writes for folder masters.
// Masters that share a stem in one folder (IMG.JPG beside IMG.CR2) never
// share one IMG.xmp: it belongs to the single RAW master among them, a JPEG,
// DNG or HEIC master gets its own IMG_jpg.xmp (IMG_jpeg, IMG_dng, IMG_heic),
// and any other master of such a group gets no sidecar (its write is refused).
class XmpSideCarProvider : public MetadataSidecarProvider {
public:
    std::shared_ptr<MetadataSidecar> existing(const std::string& sidecarPath, const std::string& masterPath) override;
    std::shared_ptr<MetadataSidecar> makeNew(const std::string& masterPath) override;
    std::optional<std::string> xmpPath(SideCarMetadata key) const override;

    // The sidecar path of a master; none when the master may not have one.
    static std::optional<std::string> sideCarPath(const std::string& masterPath);
};

} // namespace CatalogKit
