#include "CatalogKit/Catalogs/FileSystem/FSCatalogReader.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MXFEssenceProbe.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/VideoType.h"
#include "Core/Scanner/RecursiveFoldersScanner.h"

namespace fs = std::filesystem;

namespace CatalogKit {

namespace {

std::optional<std::string> extensionOf(const fs::path& file) {
    auto ext = file.extension().string();
    if (ext.size() < 2)
        return std::nullopt;
    return ext.substr(1);
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool isImage(const fs::path& file) { return ImageTypes::fromFileExtension(extensionOf(file)) != ImageType::Unknown; }

bool isVideoLenient(const fs::path& file) {
    return VideoTypes::fromFileExtension(extensionOf(file), false) != VideoType::Unknown;
}

} // namespace

std::optional<FSCatalogRoot> FSCatalogRoot::make(const std::string& path, bool requiresExistingDirectory) {
    if (path.empty())
        return std::nullopt;
    fs::path url(path);
    if (requiresExistingDirectory) {
        std::error_code ec;
        if (!fs::is_directory(url, ec))
            return std::nullopt;
    }
    auto volume = CatalogVolume::make(url, true);
    if (!volume)
        return std::nullopt;
    return FSCatalogRoot{std::move(url), std::move(*volume)};
}

bool isSupportedVideo(const fs::path& file) {
    switch (VideoTypes::fromFileExtension(extensionOf(file), true)) {
    case VideoType::Unknown:
        return false;
    case VideoType::MXF:
        return MXFEssenceProbe::isSupported(file.string());
    default:
        return true;
    }
}

bool isSupportedMedia(const fs::path& file) { return isImage(file) || isSupportedVideo(file); }

FSCatalogContents FSCatalogContents::classify(const std::vector<fs::path>& files, const std::vector<fs::path>& folders) {
    FSCatalogContents contents;
    for (const auto& file : files) {
        if (isSupportedMedia(file))
            contents.filesUrls.insert(file);
        else if (isImage(file) || isVideoLenient(file))
            contents.unsupportedMediaUrls.insert(file);
    }
    contents.foldersUrls.insert(folders.begin(), folders.end());
    return contents;
}

CatalogPhotoCount FSCatalogContents::photoCount() const {
    std::int64_t total = 0, raw = 0, jpeg = 0;
    const auto& rawTable = MetaUtilities::rawFileMakers();
    const auto& jpegSet = MetaUtilities::jpegExtensions();
    for (const auto& file : filesUrls) {
        if (!isImage(file))
            continue;
        ++total;
        const auto ext = lowered(extensionOf(file).value_or(""));
        raw += rawTable.count(ext) > 0;
        jpeg += jpegSet.count(ext) > 0;
    }
    CatalogPhotoCount count;
    count.rawMasterCount = raw;
    count.jpegMasterCount = jpeg;
    count.otherMasterCount = total - raw - jpeg;
    count.dualFormatMasterCount = 0;
    count.versionCount = total;
    return count;
}

std::int64_t FSCatalogContents::lenientVideoCount() const {
    return std::count_if(filesUrls.begin(), filesUrls.end(), isVideoLenient);
}

CatalogVideoCount FSCatalogContents::videoCount() const {
    std::int64_t videos = 0, unplayable = 0, unsupported = 0;
    for (const auto& file : filesUrls)
        if (isVideoLenient(file)) {
            ++videos;
            unplayable += !isSupportedVideo(file);
        }
    for (const auto& file : unsupportedMediaUrls)
        unsupported += isVideoLenient(file);
    CatalogVideoCount count;
    count.supportedVideoCount = videos - unplayable;
    count.unsupportedVideoCount = unplayable + unsupported;
    count.otherVideoCount = 0;
    count.versionCount = videos + unsupported;
    return count;
}

std::uint64_t FSCatalogContents::totalFilesSize() const {
    std::uint64_t total = 0;
    for (const auto& file : filesUrls) {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        if (!ec)
            total += size;
    }
    return total;
}

CatalogSignature fsCatalogSignature(const FSCatalogContents& contents, std::int64_t albumCount, Platform::Date now) {
    const auto files = static_cast<std::int64_t>(contents.filesUrls.size());
    const auto videos = contents.lenientVideoCount();
    CatalogSignature signature(CatalogSignature::SignatureType::Catalog, "FileSystem", std::string("0"), files, files,
                               videos, videos, albumCount, std::nullopt, std::nullopt, std::nullopt, now);
    signature.lastImportDateAsIso8601 = "Unknown";
    signature.startDateAsIso8601 = "Unknown";
    signature.endDateAsIso8601 = "Unknown";
    signature.setMasterHash(CatalogSignature::digest(std::to_string(files)));
    signature.setVersionHash(CatalogSignature::digest(std::to_string(files)));
    signature.setAlbumContentHash(CatalogSignature::digest(std::to_string(albumCount)));
    signature.setAlbumMetaHash(CatalogSignature::digest(std::to_string(albumCount)));
    signature.setImportHash(CatalogSignature::digest("Unknown"));
    signature.setAdjustmentHash(CatalogSignature::digest("unknown"));
    signature.setTrashHash(CatalogSignature::digest("empty"));
    return signature;
}

bool FSCatalogReader::load(CatalogLoadingHint) {
    Core::RecursiveFoldersScanner scanner(_url, Core::RecursiveFoldersScanner::defaultResourceKeys());
    scanner.scan();
    contents_ = FSCatalogContents::classify(scanner.files, scanner.folders);
    return true;
}

std::int64_t FSCatalogReader::albumCount() {
    if (auto* albums = dynamic_cast<HasAlbums*>(this))
        return static_cast<std::int64_t>(albums->albums().size());
    return 0;
}

CatalogType FSCatalogReader::getCatalogType() const { return CatalogType::fileSystem(); }

std::optional<CatalogInfo> FSCatalogReader::getInfo() {
    CatalogInfo info(getCatalogType(), _url);
    info.volume = root_.volume;
    info.databaseVersion = "0";
    info.photoCount = photoCount();
    info.videoCount = videoCount();
    info.albumCount = albumCount();
    info.faceCount = 0;
    info.faceDetectionCount = 0;
    info.sizeOnDisk = totalFilesSize();
    info.hasActiveCloudSynchronization = false;
    return info;
}

std::optional<CatalogSignature> FSCatalogReader::getSignature() { return fsCatalogSignature(contents_, albumCount()); }

std::pair<bool, std::optional<std::string>> FSCatalogHelperDetector::detectGooglePhotosExport(const std::string& atPath) {
    std::error_code ec;
    const fs::path folder(atPath);
    if (atPath.empty() || !fs::is_directory(folder, ec))
        return {false, std::nullopt};
    auto present = [](const fs::path& p) {
        std::error_code e;
        return fs::exists(fs::symlink_status(p, e));
    };
    if (present(folder / "print-subscriptions.json") && present(folder / "shared_album_comments.json"))
        return {true, atPath};
    auto name = folder.filename();
    if (name.empty())
        name = folder.parent_path().filename();
    if (name == "Google Photos") {
        fs::directory_iterator it(folder, ec);
        return {!ec && it != fs::directory_iterator(), std::nullopt};
    }
    const auto subfolder = folder / "Google Photos";
    const auto archive = folder / "archive_browser.html";
    if (fs::is_directory(subfolder, ec) && present(archive) && !fs::is_directory(archive, ec))
        return {true, subfolder.string()};
    return {false, std::nullopt};
}

} // namespace CatalogKit
