#include "CatalogKit/Catalogs/FileSystem/Finder/FinderFastChangeDetection.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "CatalogKit/Catalogs/FileSystem/FSFileIdentity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderChangeDetection.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MXFEssenceProbe.h"
#include "CatalogKit/Utils/VideoType.h"
#include "Core/Scanner/RecursiveFoldersScanner.h"
#include "Platform/Log/Logger.h"

namespace fs = std::filesystem;

namespace CatalogKit {

namespace {

struct FastScanResult {
    fs::path url;
    std::optional<bool> changed;
    ParsedUrlType type;
    bool explained = false;
};

std::optional<std::string> extensionOf(const fs::path& url) {
    const auto ext = url.extension().string();
    if (ext.size() < 2)
        return std::nullopt;
    return ext.substr(1);
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool isMediaEntry(const fs::path& url) {
    const auto ext = extensionOf(url);
    if (ImageTypes::fromFileExtension(ext) != ImageType::Unknown)
        return true;
    switch (VideoTypes::fromFileExtension(ext, true)) {
    case VideoType::Unknown:
        return false;
    case VideoType::MXF:
        return MXFEssenceProbe::verdict(url.string()).kind == MXFEssenceProbe::Verdict::Kind::supported;
    default:
        return true;
    }
}

std::string explainedKey(const fs::path& url) { return normalizedPath(url.string()); }

bool matchesExplainedState(const fs::path& url, const Core::URLResourceValues& values,
                           const std::map<std::string, ExplainedFileState>& explained) {
    if (explained.empty())
        return false;
    auto it = explained.find(explainedKey(url));
    return it != explained.end() && it->second.matches(values.contentModificationDate, values.fileSize);
}

std::string stemPath(const fs::path& url) {
    auto p = url;
    return p.replace_extension().string();
}

class FastScan {
public:
    FastScan(const FinderCatalogIntegrity& snapshot, const Core::RecursiveFoldersScannerStreamer& streamer,
             Platform::Date reference, std::optional<std::string> rootDevice)
        : s_(snapshot), streamer_(streamer), reference_(reference), rootDevice_(std::move(rootDevice)) {}

    FastScanResult folderCheck(const fs::path& u) const {
        if (!s_.folder(u)) {
            streamer_.stop();
            catalogKitLogger()->debug("[NeedsSync] new folder {} has been added {}", Core::urlDescription(u),
                                      dateDescription(reference_));
            return {u, true, ParsedUrlType::Folder, false};
        }
        return {u, false, ParsedUrlType::Folder, false};
    }

    FastScanResult fileCheck(const fs::path& u, const Core::URLResourceValues& v, bool sideCar, bool x) const {
        const auto type = sideCar ? ParsedUrlType::SideCar : ParsedUrlType::Media;
        auto noEntry = [&]() -> FastScanResult {
            if (sideCar)
                return {u, std::nullopt, ParsedUrlType::SideCar, x};
            streamer_.stop();
            return {u, true, ParsedUrlType::Media, false};
        };
        const auto parent = s_.folder(u.parent_path());
        if (!parent)
            return noEntry();
        const auto identity = nodeIdentity(v, rootDevice_);
        if (!identity)
            return noEntry();
        const auto current = FinderFile::make(u.filename().string(), FinderFile::FileType::file, identity->creationDate,
                                              identity->attributeModificationDate,
                                              identity->contentModificationDate, identity->nodeUuid, parent->nodeUuid);
        auto entry = s_.fileMatching(current);
        if (!entry)
            entry = s_.fileMatching(current, std::nullopt);
        if (!entry)
            return noEntry();
        if (!current.hasChanged(*entry))
            return {u, false, type, false};
        auto log = catalogKitLogger();
        if (x && current.name == entry->name && current.parentNodeUuid == entry->parentNodeUuid) {
            log->debug("[NeedsSync] file {} has changed since its snapshot entry, as announced", current.name);
            return {u, false, type, true};
        }
        log->debug("[NeedsSync] file {} has changed since its snapshot entry (reference date {})", current.name,
                   dateDescription(reference_));
        log->debug("{}", current.description());
        streamer_.stop();
        return {u, true, type, false};
    }

private:
    const FinderCatalogIntegrity& s_;
    const Core::RecursiveFoldersScannerStreamer& streamer_;
    Platform::Date reference_;
    std::optional<std::string> rootDevice_;
};

} // namespace

NeedSyncResult computeNeedSyncFast(const FinderFastChangeInputs& inputs, Platform::Date since,
                                   const std::map<std::string, ExplainedFileState>& explained) {
    Core::RecursiveFoldersScannerStreamer streamer(inputs.rootUrl, Core::RecursiveFoldersScanner::extendedResourceKeys(),
                                                   inputs.delegate);
    auto stream = streamer.streamURLs();
    std::optional<FinderCatalogIntegrity> snapshot;
    try {
        snapshot = inputs.loadSnapshot ? inputs.loadSnapshot() : std::nullopt;
    } catch (...) {
        streamer.stop();
        throw;
    }
    const auto reference = inputs.referenceDate ? inputs.referenceDate(since) : since;
    auto log = catalogKitLogger();
    if (!snapshot) {
        log->debug("[NeedsSync] empty snapshot => true");
        streamer.stop();
        return NeedSyncResult::syncNeeded();
    }
    const auto rootIdentity = readNodeIdentity(inputs.rootUrl);
    const FastScan scan(*snapshot, streamer, reference,
                        rootIdentity ? std::optional(rootIdentity->device) : std::nullopt);
    auto isSideCarExtension = [&](const std::string& ext) {
        return inputs.isSideCarExtension && inputs.isSideCarExtension(ext);
    };

    std::vector<FastScanResult> results;
    while (auto finding = stream.next()) {
        const auto& [u, v] = *finding;
        if (streamer.isStopped())
            continue;
        const bool sideCar = isSideCarExtension(lowered(extensionOf(u).value_or("")));
        if (v.isDirectory.value_or(false) && !v.isPackage.value_or(false))
            results.push_back(scan.folderCheck(u));
        if (sideCar || isMediaEntry(u))
            results.push_back(scan.fileCheck(u, v, sideCar, matchesExplainedState(u, v, explained)));
    }

    bool needsSync = false;
    std::set<fs::path> parsedMedia, parsedFolders, parsedSideCars;
    std::set<std::string> explainedChangedFiles;
    std::map<std::string, std::vector<fs::path>> announcedNewSideCars, unannouncedNewSideCars;
    for (const auto& r : results) {
        if (r.changed == true) {
            log->debug("[NeedsSync] file {} is different", Core::urlDescription(r.url));
            needsSync = true;
            continue;
        }
        if (r.changed == false && r.explained)
            explainedChangedFiles.insert(explainedKey(r.url));
        switch (r.type) {
        case ParsedUrlType::Media:
            parsedMedia.insert(r.url);
            break;
        case ParsedUrlType::Folder:
            parsedFolders.insert(r.url);
            break;
        case ParsedUrlType::SideCar:
            if (r.changed)
                parsedSideCars.insert(r.url);
            else
                (r.explained ? announcedNewSideCars : unannouncedNewSideCars)[mediaPathOfSideCar(r.url)].push_back(
                    r.url);
            break;
        }
    }

    std::set<std::string> mediaStems;
    for (const auto& url : parsedMedia)
        mediaStems.insert(stemPath(url));
    auto decide = [&]() {
        if (needsSync)
            return true;
        const auto snapshotMedia = snapshot->mediaFileUuids().size();
        if (parsedMedia.size() != snapshotMedia || parsedFolders.size() != snapshot->folders().size()) {
            log->debug("[NeedsSync] files counts {} parsed != {} in database", parsedMedia.size(), snapshotMedia);
            log->debug("[NeedsSync] folders counts {} parsed != {} in database", parsedFolders.size(),
                       snapshot->folders().size());
            return true;
        }
        const auto snapshotSideCars = std::count_if(snapshot->files().begin(), snapshot->files().end(), [&](auto& f) {
            return isSideCarExtension(lowered(extensionOf(f.name).value_or("")));
        });
        if (static_cast<std::size_t>(snapshotSideCars) != parsedSideCars.size()) {
            log->debug("[NeedsSync] sideCar counts {} != {}", parsedSideCars.size(), snapshotSideCars);
            return true;
        }
        for (const auto& [media, urls] : unannouncedNewSideCars)
            if (mediaStems.count(media)) {
                log->debug("[NeedsSync] new sideCars added ");
                return true;
            }
        return false;
    };
    NeedSyncResult result;
    result.needsSync = decide();
    if (!explained.empty()) {
        ExplainedChanges changes;
        for (const auto& [media, urls] : announcedNewSideCars)
            if (mediaStems.count(media))
                for (const auto& url : urls)
                    changes.newSideCars.insert(explainedKey(url));
        changes.changedFiles = std::move(explainedChangedFiles);
        result.explainedChanges = std::move(changes);
    }
    return result;
}

} // namespace CatalogKit
