#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/SideCarMetadata.h"
#include "Platform/Foundation/Date.h"

namespace CatalogKit {

using MetadataUpdates = std::map<SideCarMetadata, std::string>;

// Process-wide switches, off until the application turns them on at start-up.
struct MetadataSyncSwitches {
    static std::atomic<bool>& inFileMetadataWriteEnabled();
    static std::atomic<bool>& sidecarMirroringEnabled();
};

struct FaceKeywordsUpdate {
    std::string root;
    std::vector<std::string> names;
    friend bool operator==(const FaceKeywordsUpdate&, const FaceKeywordsUpdate&) = default;
};

// The keys that need more than a text.
struct StructuredMetadataUpdates {
    std::optional<std::vector<std::string>> keywords;
    std::optional<PhotoStatusFlag> flag;
    std::optional<FaceKeywordsUpdate> faceKeywords;

    StructuredMetadataUpdates(const MetadataUpdates& updates, const std::string& masterPath);
    bool any() const { return keywords || flag || faceKeywords; }
    static const std::set<SideCarMetadata>& structuredKeys();
};

// Why one file was not written.
struct MetadataWriteFailure {
    enum class Code {
        contentTypeNotWritable,
        imageIOFailed,
        sidecarWriteFailed,
        noXmpMapping,
        unreadableSource,
        noSidecarForMaster,
        missingIntegritySnapshot,
        sidecarChangedDuringWrite
    };
    Code code;
    std::string payload;

    std::string description() const;
    // The case name.
    std::string codeName() const;
    friend bool operator==(const MetadataWriteFailure&, const MetadataWriteFailure&) = default;
};

class MetadataSyncError : public Platform::QuilloError {
public:
    enum class Code { stopError, oneAnnotError, fileNotWritten };
    static MetadataSyncError stopError(const std::string& description);
    static MetadataSyncError oneAnnotError(const std::string& description);
    static MetadataSyncError fileNotWritten(const std::string& path, MetadataWriteFailure reason);
    Code code() const { return code_; }
    const std::string& path() const { return path_; }
    const std::optional<MetadataWriteFailure>& reason() const { return reason_; }

private:
    MetadataSyncError(Code code, std::string text, std::string path, std::optional<MetadataWriteFailure> reason);
    Code code_;
    std::string path_;
    std::optional<MetadataWriteFailure> reason_;
};

// A sidecar file's state on disk when it was seen.
struct SideCarFileState {
    std::optional<Platform::Date> modificationDate;
    std::optional<std::int64_t> size;
    static SideCarFileState of(const std::string& path);
    friend bool operator==(const SideCarFileState&, const SideCarFileState&) = default;
};

// What the write-back needs of an XMP sidecar beside a master. The sidecar
// module supplies the real one; its write() replaces the file through a
// temporary file renamed into place.
class MetadataSidecar {
public:
    virtual ~MetadataSidecar() = default;
    virtual std::string fullPath() const = 0;
    virtual SideCarFileState observedFileState() const = 0;
    virtual bool hasVersionData() const = 0;
    // The current texts of the given XMP paths and the flat and hierarchical keyword lists.
    virtual std::map<std::string, std::string> values(const std::vector<std::string>& xmpPaths) const = 0;
    virtual std::pair<std::vector<std::string>, std::vector<std::string>> keywordLists() const = 0;
    virtual void mergeKeywords(const StructuredMetadataUpdates& updates, const std::set<std::string>& managedRoots) = 0;
    virtual void setPersonInImage(const std::vector<std::string>& names) = 0;
    virtual void setValue(const std::string& xmpPath, const std::string& value) = 0;
    virtual void setArray(const std::string& xmpPath, const std::vector<std::string>& values) = 0;
    virtual void write() = 0;
};

class MetadataSidecarProvider {
public:
    virtual ~MetadataSidecarProvider() = default;
    // The xmp sidecar at `sidecarPath` for the master, when one exists there.
    virtual std::shared_ptr<MetadataSidecar> existing(const std::string& sidecarPath, const std::string& masterPath) = 0;
    // A new sidecar for the master; none when none can be made.
    virtual std::shared_ptr<MetadataSidecar> makeNew(const std::string& masterPath) = 0;
    // The key's XMP path in a sidecar; none for a key without one.
    virtual std::optional<std::string> xmpPath(SideCarMetadata key) const = 0;
};

// A reader that writes the user's annotations back to its source.
class HasMetadataSync : public virtual CatalogHelper {
public:
    virtual bool supportsMetadataSync() const = 0;
    virtual bool mustWriteInNonRawFiles() const { return mustWriteInNonRawFiles_; }
    virtual void setMustWriteInNonRawFiles(bool value) { mustWriteInNonRawFiles_ = value; }
    virtual bool mustAlwaysWriteXmp() const { return mustAlwaysWriteXmp_; }
    virtual void setMustAlwaysWriteXmp(bool value) { mustAlwaysWriteXmp_ = value; }
    virtual std::set<std::string> managedKeywordRoots() const { return managedKeywordRoots_; }
    virtual void setManagedKeywordRoots(std::set<std::string> roots) { managedKeywordRoots_ = std::move(roots); }
    virtual bool writeMetadata(const MasterDefinition& master, const VersionDefinition& version,
                               const MetadataUpdates& updates) = 0;
    // Into the file for non-raw masters when allowed, else into the sidecar.
    virtual bool writeMetadata(const std::string& masterPath, const std::string& uuid, SideCarMetadata key,
                               const std::string& value);
    virtual bool startBatchOfUpdate() { return true; }
    virtual void didEndBatchOfUpdate() {}
    virtual void clearBatchOfUpdate() {}
    // The sidecars the default routines read and write; none refuses every sidecar write.
    virtual std::shared_ptr<MetadataSidecarProvider> sidecarProvider() const { return nullptr; }

    bool writeInFileKeepingSideCar(const std::string& masterPath, const MetadataUpdates& updates);
    // Rewrites only the master's metadata, through a temporary file renamed
    // into place. Refuses files of unknown kind, files whose content is not of
    // their extension's kind, and any rewrite that would re-encode the image
    // or lose a page.
    bool fastWriteMetadataInFile(const std::string& masterPath, const MetadataUpdates& updates);
    using SidecarStep = std::function<void(MetadataSidecar&)>;
    // With `createsMissing` false, a master without a readable sidecar gives none and nothing is written.
    std::shared_ptr<MetadataSidecar> save(const std::string& masterPath, const SidecarStep& update,
                                          const SidecarStep& beforeSave = nullptr, bool createsMissing = true);
    void writeMasterVersionMetadataInsideXMP(const MasterDefinition& master, const VersionDefinition& version,
                                             const MetadataUpdates& updates);
    void updateMeta(const MetadataUpdates& updates, MetadataSidecar& sidecar, const std::string& masterPath);

private:
    bool mustWriteInNonRawFiles_ = false;
    bool mustAlwaysWriteXmp_ = false;
    std::set<std::string> managedKeywordRoots_;
};

// Logs the warning and throws MetadataSyncError.fileNotWritten.
[[noreturn]] void reportFileNotWritten(const std::string& path, const MetadataWriteFailure& reason);

// "73,30.0000W": whole degrees, minutes with four decimals and the reference letter.
std::string sidecarGPSText(double value, bool longitude);

// A capture date: its wall clock read as UTC, and its offset in seconds when
// the text gives one.
std::optional<std::pair<Platform::Date, std::optional<int>>> dateAndOffset(const std::string& text);
// "+01:00" for 3600 seconds.
std::string offsetText(int seconds);
// The wall clock in a pattern ("yyyy:MM:dd HH:mm:ss").
std::string captureDateText(Platform::Date wallClock, const std::string& pattern);

} // namespace CatalogKit
