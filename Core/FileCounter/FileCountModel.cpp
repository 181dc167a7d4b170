#include "Core/FileCounter/FileCountModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "Core/FileSystemPackages/FileSystemPackages.h"
#include "Platform/Folders/Folders.h"

namespace Core {

namespace fs = std::filesystem;

const char* toString(MediaCategory category) {
    switch (category) {
    case MediaCategory::photo:
        return "photo";
    case MediaCategory::video:
        return "video";
    case MediaCategory::audio:
        return "audio";
    case MediaCategory::other:
        return "other";
    }
    return "other";
}

const char* toString(BackendID) {
    return "foundation";
}

const char* toString(Confidence confidence) {
    switch (confidence) {
    case Confidence::veryLow:
        return "veryLow";
    case Confidence::low:
        return "low";
    case Confidence::medium:
        return "medium";
    case Confidence::high:
        return "high";
    }
    return "veryLow";
}

WalkCounts WalkCounts::adding(const WalkCounts& other) const {
    WalkCounts sum = *this;
    sum.files += other.files;
    sum.dirs += other.dirs;
    sum.bytes += other.bytes;
    for (const auto& [category, count] : other.byCategory) {
        auto& entry = sum.byCategory[category];
        entry.count += count.count;
        entry.logicalBytes += count.logicalBytes;
    }
    return sum;
}

const std::set<std::string>& Options::defaultExcludedNames() {
    static const std::set<std::string> names{".Trashes",
                                             ".Spotlight-V100",
                                             ".fseventsd",
                                             ".DocumentRevisions-V100",
                                             ".TemporaryItems",
                                             "@Recycle",
                                             "@Recently-Snapshot",
                                             "@SNAPSHOTS",
                                             "#recycle",
                                             "#snapshot",
                                             "@eaDir",
                                             ".zfs"};
    return names;
}

const Options& Options::defaultOptions() {
    static const Options options;
    return options;
}

namespace MediaClassifier {

const std::set<std::string>& photoExtensions() {
    static const std::set<std::string> s{"jpg", "jpeg", "jpe", "heic", "heif", "hif", "png", "gif", "webp",
                                         "tif", "tiff", "bmp", "avif", "jp2",  "jpx", "jpf", "cr2", "cr3",
                                         "crw", "nef",  "nrw", "arw",  "srf",  "sr2", "dng", "raf", "rw2",
                                         "orf", "pef",  "ptx", "rwl",  "dcs",  "dcr", "3fr", "fff", "iiq",
                                         "x3f", "srw",  "mef", "mrw",  "erf",  "kdc", "mos", "raw"};
    return s;
}

const std::set<std::string>& videoExtensions() {
    static const std::set<std::string> s{
        "mp4", "m4v", "mov", "avi", "mkv", "webm", "wmv",  "flv", "mpg", "mpeg", "mpe", "m2v", "m2ts", "mts",
        "ts",  "3gp", "3g2", "vob", "ogv", "mxf",  "braw", "r3d", "ari", "arx",  "rmf", "crm", "dpx",  "exr"};
    return s;
}

const std::set<std::string>& audioExtensions() {
    static const std::set<std::string> s{"mp3",  "m4a",  "m4b", "m4p", "aac",  "wav",  "wave", "aiff", "aif",
                                         "aifc", "flac", "ogg", "oga", "opus", "wma",  "ape",  "dsd",  "dsf",
                                         "dff",  "alac", "amr", "caf", "ac3",  "eac3", "dts"};
    return s;
}

MediaCategory classify(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos || dot + 1 == fileName.size())
        return MediaCategory::other;
    std::string ext = fileName.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (photoExtensions().count(ext))
        return MediaCategory::photo;
    if (videoExtensions().count(ext))
        return MediaCategory::video;
    if (audioExtensions().count(ext))
        return MediaCategory::audio;
    return MediaCategory::other;
}

} // namespace MediaClassifier

FoundationBackend::FoundationBackend(Options options, std::optional<std::int64_t> rootFsID)
    : options_(std::move(options)), rootFsID_(rootFsID) {
    const std::string h = Platform::BaseFolders().home().value_or("").string();
    cloudStoragePrefix_ = h + "/Library/CloudStorage";
    mobileDocumentsPrefix_ = h + "/Library/Mobile Documents";
}

bool FoundationBackend::isCloudVirtualPath(const std::string& path) const {
    return path.rfind(cloudStoragePrefix_, 0) == 0 || path.rfind(mobileDocumentsPrefix_, 0) == 0;
}

ImmediateListing FoundationBackend::listImmediate(const fs::path& folder) const {
    ImmediateListing listing;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return listing;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::path child = it->path();
        const std::string name = child.filename().string();
        if (options_.skipHidden && !name.empty() && name[0] == '.')
            continue;
        if (options_.excludedNames.count(name))
            continue;
        if (options_.skipCloudVirtualDirs && isCloudVirtualPath(child.string()))
            continue;
        struct stat st {};
        if (::lstat(child.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            ++listing.symlinkCount;
        } else if (S_ISREG(st.st_mode)) {
            listing.files.push_back({name, static_cast<std::int64_t>(st.st_size)});
        } else if (S_ISDIR(st.st_mode)) {
            if (!options_.crossMountPoints && rootFsID_ && static_cast<std::int64_t>(st.st_dev) != *rootFsID_)
                continue;
            if (options_.treatPackagesAsFiles && FileSystemPackages::hasPackageExtension(child)) {
                listing.files.push_back({name, 0});
                continue;
            }
            listing.subdirs.push_back(child);
        }
    }
    return listing;
}

} // namespace Core
