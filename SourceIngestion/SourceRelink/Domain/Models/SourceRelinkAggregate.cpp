/*
 * Moves a source's in-memory records to a new catalog or folder path: volume, location, preview
 * paths, url, name, bookmark and, for a Finder source, its root folder row. relink() drives this
 * in a fixed order, with the volume first and the url replaced only after the old path has been
 * read. Preview paths are moved by swapping a prefix derived from the old location for the same
 * prefix derived from the new one, and the source type decides which prefix and which fields
 * apply. Nothing here writes to the database, so a throw leaves at most a half-changed object that
 * the caller must discard.
 */
#include "SourceIngestion/SourceRelink/Domain/Models/SourceRelinkAggregate.h"

#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

namespace fs = std::filesystem;
using Persistence::SourceType;

namespace {

// Resolves links in the part of the path that exists and does not need the rest to exist, which
// matters for an old location that may be gone. On an error the path is only tidied as text.
fs::path resolved(const fs::path& url) {
    std::error_code ec;
    auto path = fs::weakly_canonical(url, ec);
    return ec ? url.lexically_normal() : path;
}

fs::path withoutTrailingSeparator(fs::path p) {
    if (p.has_relative_path() && p.filename().empty())
        p = p.parent_path();
    return p;
}

// The preview folder sits beside the catalog and shares its name: "/A/Main.lrcat" with "
// Previews.lrdata" gives "/A/Main Previews.lrdata". The trailing separator has to go first, or the
// stem would be empty.
std::optional<std::string> lightroomPrefix(const fs::path& catalog, const std::string& suffix) {
    const auto catalogPath = withoutTrailingSeparator(catalog);
    const auto name = catalogPath.stem().string();
    return (resolved(catalogPath).parent_path() / (name + suffix)).string();
}

// "/A/Work/Shoot/" gives "/A/Work". With the separator left on, the parent would be the folder
// itself.
std::optional<std::string> parentFolderPrefix(const fs::path& catalog) {
    return resolved(withoutTrailingSeparator(catalog)).parent_path().string();
}

fs::path pathOfSourceURL(const std::string& url) { return Persistence::FileURL::path(url).value_or(fs::path(url)); }

std::string sourceTypeName(SourceType type) { return std::to_string(static_cast<int>(type)); }

} // namespace

// Answers nullopt if the path or either prefix is missing, so a path that was unset stays unset.
std::optional<std::string> rebasedPath(const std::optional<std::string>& path, const std::optional<std::string>& oldPrefix,
                                       const std::optional<std::string>& newPrefix) {
    if (!path || !oldPrefix || !newPrefix)
        return std::nullopt;
    // With "/A/Main Previews.lrdata" as old prefix and "/B/Main Previews.lrdata" as new, "/A/Main
    // Previews.lrdata/1/x" is cut to "/1/x" and becomes "/B/Main Previews.lrdata/1/x". A path
    // without the old prefix is kept whole and gets the new one put in front.
    std::string rest = path->starts_with(*oldPrefix) ? path->substr(oldPrefix->size()) : *path;
    // A path that already lies under the new prefix is left alone, so the prefix is not added
    // twice.
    if (rest.starts_with(*newPrefix))
        return rest;
    return *newPrefix + rest;
}

void MasterRelinkEntity::relinkPreviewPath(const fs::path& from, const fs::path& to) {
    if (sourceType != SourceType::Lightroom)
        return;
    previewPath = rebasedPath(previewPath, lightroomPrefix(from, " Smart Previews.lrdata"),
                              lightroomPrefix(to, " Smart Previews.lrdata"));
}

void MasterRelinkEntity::update(const Persistence::PathLocation& location) {
    locationId = location.id;
    volumeId = location.volumeId;
}

// Moves only the fields listed for the source type; types that reach the default keep all their
// paths.
void RepresentationRelinkEntity::relinkPaths(const fs::path& from, const fs::path& to) {
    switch (sourceType) {
    case SourceType::Lightroom: {
        // All three Lightroom paths share one pair of prefixes, so the pair is computed once.
        auto o = lightroomPrefix(from, " Previews.lrdata");
        auto n = lightroomPrefix(to, " Previews.lrdata");
        pyramidPreviewPath = rebasedPath(pyramidPreviewPath, o, n);
        fullSizePreviewPath = rebasedPath(fullSizePreviewPath, o, n);
        previewPath = rebasedPath(previewPath, o, n);
        break;
    }
    case SourceType::CaptureOne:
        thumbnailPath = rebasedPath(thumbnailPath, parentFolderPrefix(from), parentFolderPrefix(to));
        break;
    case SourceType::Finder:
        fullSizePreviewPath = rebasedPath(fullSizePreviewPath, parentFolderPrefix(from), parentFolderPrefix(to));
        break;
    default:
        break;
    }
}

bool isRelinkable(const Persistence::Source& source) {
    return source.type == SourceType::Lightroom || source.type == SourceType::CaptureOne ||
           source.type == SourceType::Finder || source.type == SourceType::CaptureOneSession;
}

SourceRelinkAggregate::Errors SourceRelinkAggregate::Errors::emptyCatalogVolume(const std::string& at) {
    return Errors(Code::emptyCatalogVolume, "emptyCatalogVolume(at: " + at + ")");
}
SourceRelinkAggregate::Errors SourceRelinkAggregate::Errors::invalidFileSystemFolder(const std::string& at) {
    return Errors(Code::invalidFileSystemFolder, "invalidFileSystemFolder(at: " + at + ")");
}
SourceRelinkAggregate::Errors SourceRelinkAggregate::Errors::invalidSourceTypeRelink(SourceType sourceType,
                                                                                   const std::string& at) {
    return Errors(Code::invalidSourceTypeRelink,
                  "invalidSourceTypeRelink(sourceType: " + sourceTypeName(sourceType) + ", at: " + at + ")");
}

SourceRelinkAggregate::VolumeLookup SourceRelinkAggregate::systemVolumes() {
    // A path without a volume becomes nullopt here, and relinkVolume() turns that into an
    // exception.
    return [](const fs::path& url) -> std::optional<VolumeOfURL> {
        auto catalogVolume = CatalogKit::CatalogVolume::make(url, false);
        if (!catalogVolume)
            return std::nullopt;
        return VolumeOfURL{Persistence::Volume::fromCatalogVolume(*catalogVolume), catalogVolume->volumeURL()};
    };
}

// Throws before changing anything when no volume is found. The error names the current url, which
// relink() has not yet replaced.
void SourceRelinkAggregate::relinkVolume(const fs::path& toCatalogUrl, const VolumeLookup& volumes) {
    auto found = volumes(toCatalogUrl);
    if (!found)
        throw Errors::emptyCatalogVolume(source.url);
    volume = found->volume;
    // The location is stored relative to the volume: "/Volumes/Ext/Photos/" on "/Volumes/Ext"
    // gives "Photos". A source at the volume's own root gives ".", which is stored as empty text.
    auto relative = withoutTrailingSeparator(toCatalogUrl).lexically_relative(found->volumePath).string();
    if (relative == ".")
        relative.clear();
    pathLocation = Persistence::PathLocation(volume.id, relative);
}

// Takes the new location as a path, not as url text; the url is made from it below.
void SourceRelinkAggregate::relink(const fs::path& toCatalogUrl, const VolumeLookup& volumes) {
    relinkVolume(toCatalogUrl, volumes);
    // Read before source.url is overwritten, since the old prefixes are derived from it.
    const auto from = pathOfSourceURL(source.url);
    for (auto& master : mastersRelinks)
        master.relinkPreviewPath(from, toCatalogUrl);
    for (auto& representation : representationsRelinks)
        representation.relinkPaths(from, toCatalogUrl);
    source.url = Persistence::FileURL::text(toCatalogUrl);
    source.name = withoutTrailingSeparator(toCatalogUrl).stem().string();
    // Made from the url just set, so it must come after that assignment.
    source.urlBookmarkData = Persistence::Source::bookmarkMaker()(source.url);
    // Comes last because it uses the volume set by relinkVolume(), and its errors name the new
    // url.
    if (source.type == SourceType::Finder)
        relinkSourceFS(toCatalogUrl);
}

void SourceRelinkAggregate::relinkSourceFS(const fs::path& toCatalogUrl) {
    if (source.type != SourceType::Finder)
        throw Errors::invalidSourceTypeRelink(source.type, source.url);
    if (sourceFileSystemFolders.empty()) {
        sourceIngestionLogger()->warning("The Finder source  {} is invalid (no SourceFileSystemFolder) trying to repair it.",
                                         source.url);
        return;
    }
    // One row is expected per Finder source. With several there is no telling which is the root,
    // so the relink is refused.
    if (sourceFileSystemFolders.size() > 1)
        throw Errors::invalidFileSystemFolder(source.url);
    // The new row keeps the link to the source and to its root folder, and takes its path and
    // volume from the new location.
    Persistence::SourceFileSystemFolder root;
    root.sourceId = sourceFileSystemFolders.front().sourceId;
    root.rootFSFolderId = sourceFileSystemFolders.front().rootFSFolderId;
    root.rootPath = withoutTrailingSeparator(toCatalogUrl).string();
    root.volumeId = volume.id;
    sourceFileSystemFolders = {root};
}

} // namespace SourceIngestion
