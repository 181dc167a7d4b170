#include <set>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/FileSystem/FSFileIdentity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/XmpSideCarDefinition.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Core/Scanner/RecursiveFoldersScanner.h"
#include "Platform/Log/Logger.h"

namespace CatalogKit {

namespace fs = std::filesystem;

namespace {

std::string extensionText(const std::string& path) {
    const auto name = fs::path(path).filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Formats never rewritten in place. Unknown and PDF are in it too: a file of
// unknown kind cannot be rewritten safely, and a PDF rewrite may lose pages.
bool writesThroughSidecar(const std::string& path) {
    using T = ImageType;
    static const std::set<ImageType> sidecarOnly{T::DNG,     T::RAW,      T::EIP,   T::PSD,     T::PSB,  T::PXD,
                                                 T::AFPHOTO, T::AFDESIGN, T::AFPUB, T::VESPIRO, T::OMNI, T::AF,
                                                 T::PDF,     T::Unknown};
    const auto ext = extensionText(path);
    return sidecarOnly.contains(ImageTypes::fromFileExtension(ext.empty() ? std::nullopt : std::optional(ext)));
}

bool sameState(const FinderFile& a, const FinderFile& b) {
    return a.contentModificationDate == b.contentModificationDate &&
           a.attributeModificationDate == b.attributeModificationDate && a.nodeUuid == b.nodeUuid;
}

} // namespace

std::shared_ptr<MetadataSidecarProvider> FinderCatalogHelper::sidecarProvider() const {
    static const auto provider = std::make_shared<XmpSideCarProvider>();
    return provider;
}

std::optional<FinderFile> FinderCatalogHelper::finderFile(const fs::path& url) const {
    const auto values = Core::readResourceValues(url, Core::RecursiveFoldersScanner::extendedResourceKeys());
    if (!values)
        return std::nullopt;
    const auto identity = nodeIdentity(*values);
    if (!identity)
        return std::nullopt;
    return FinderFile::make(url.filename().string(), FinderFile::FileType::file, identity->creationDate,
                            identity->attributeModificationDate, identity->contentModificationDate,
                            identity->nodeUuid, std::nullopt);
}

std::map<fs::path, FinderFile> FinderCatalogHelper::integrityEntriesBeforeWriting(const std::string& masterPath) const {
    std::vector<fs::path> urls{fs::path(masterPath)};
    auto stem = fs::path(masterPath);
    stem.replace_extension();
    urls.push_back(stem.string() + ".xmp");
    urls.push_back(stem.string() + ".XMP");
    if (auto it = _sideCarsByMediaPath.find(stem.string()); it != _sideCarsByMediaPath.end())
        urls.insert(urls.end(), it->second.begin(), it->second.end());
    std::map<fs::path, FinderFile> entries;
    for (const auto& url : urls)
        if (auto record = finderFile(url))
            entries.insert_or_assign(url, *record);
    return entries;
}

void FinderCatalogHelper::refreshIntegrity(const std::map<fs::path, FinderFile>& entriesBeforeWriting) {
    for (const auto& [url, before] : entriesBeforeWriting) {
        const auto fresh = finderFile(url);
        if (!fresh || sameState(*fresh, before))
            continue;
        const bool refreshed = _integritySnapshot && _integritySnapshot->refreshFile(url, *fresh, before);
        _integrity.refreshFile(url, *fresh, before);
        if (refreshed)
            hasUnsavedOwnWrites_ = true;
        catalogKitLogger()->debug("[FinderIntegrity] own write of {}: entry {}", url.filename().string(),
                                  refreshed ? "refreshed" : "left as read, changed before the write or not in the snapshot");
    }
}

bool FinderCatalogHelper::writeMetadata(const std::string& masterPath, const std::string& /*uuid*/,
                                        SideCarMetadata key, const std::string& value) {
    const auto entries = integrityEntriesBeforeWriting(masterPath);
    const MetadataUpdates updates{{key, value}};
    bool written = false;
    if (!writesThroughSidecar(masterPath) && MetadataSyncSwitches::inFileMetadataWriteEnabled() &&
        mustWriteInNonRawFiles())
        written = writeInFileKeepingSideCar(masterPath, updates);
    else
        // A single write only updates a sidecar that is there: false, and none made, without one.
        written = save(
                      masterPath, [&](MetadataSidecar& sidecar) { updateMeta(updates, sidecar, masterPath); },
                      nullptr, false) != nullptr;
    // Reached only when the write did not throw: a failed write leaves the
    // records as read, so the next change test still looks at the file.
    if (written)
        refreshIntegrity(entries);
    return written;
}

bool FinderCatalogHelper::writeMetadata(const MasterDefinition& master, const VersionDefinition& version,
                                        const MetadataUpdates& updates) {
    std::optional<std::string> path;
    if (auto own = masterRecord(version.masterUuid()))
        path = own->url.string();
    if (!path)
        path = master.masterPath();
    if (!path || !version.isMasterVersion())
        return true;
    const auto entries = integrityEntriesBeforeWriting(*path);
    bool written = false;
    if (!writesThroughSidecar(*path) && MetadataSyncSwitches::inFileMetadataWriteEnabled() &&
        mustWriteInNonRawFiles()) {
        written = writeInFileKeepingSideCar(*path, updates);
    } else {
        auto sidecar = save(*path, [&](MetadataSidecar& s) { updateMeta(updates, s, *path); });
        if (!sidecar)
            return false;
        written = true;
        FinderCatalogIntegrity* record = &_integrity;
        if (isPartiallyLoaded_) {
            if (!_integritySnapshot)
                reportFileNotWritten(*path, {MetadataWriteFailure::Code::missingIntegritySnapshot, {}});
            record = &*_integritySnapshot;
        }
        const auto relative = record->relativePath(fs::path(sidecar->fullPath()));
        if (relative && record->fileIndexByRelativePath().contains(*relative)) {
            catalogKitLogger()->debug("Xmp allready present at {}, nothing to update in json file",
                                      record->fileIndexByRelativePath().at(*relative));
        } else {
            catalogKitLogger()->debug("Must add new file in JSON");
            processIntegrityMediaFile(sidecar->fullPath());
            if (isPartiallyLoaded_ && _integritySnapshot)
                if (auto added = _integrity.file(sidecar->fullPath()))
                    _integritySnapshot->addFile(*added);
        }
    }
    if (written)
        refreshIntegrity(entries);
    return written;
}

void FinderCatalogHelper::didEndBatchOfUpdate() {
    if (!isPartiallyLoaded_ && !hasUnsavedOwnWrites_)
        return;
    if (!_integritySnapshot)
        return;
    const auto now = Platform::now();
    _integritySnapshot->syncDate = now;
    if (now >= _integritySnapshot->snapshotDate)
        _integritySnapshot->snapshotDate = now;
    if (auto delegate = integrityRepositoryDelegate.lock())
        delegate->storeIntegrity(*_integritySnapshot, now); // a throw leaves the flag set
    hasUnsavedOwnWrites_ = false;
}

} // namespace CatalogKit
