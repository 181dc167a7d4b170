/*
 * Picks unused file and folder names and builds the paths of application folders, creating missing
 * folders on the way. Four of the name searches give firstFree a function that turns a counter
 * into a path, and it tries them in order until reserve creates one. createUniqueDirectory runs a
 * similar loop of its own, with mkdir as the test. The folder functions start from dataHome or the
 * pictures folder and report failure as TavikFileManagerErrors, while the searches throw
 * std::system_error. A file returned by a search already exists and is empty, so a caller that
 * gives it up has to delete it.
 */
#include "Core/FileHelpers/FileHelpers.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "Platform/Folders/Folders.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Workspace/Workspace.h"

namespace Core {
namespace fs = std::filesystem;

namespace {

// The names double as the error's message text, so renaming one changes what is shown or logged.
const char* codeText(TavikFileManagerErrors::Code code) {
    switch (code) {
    case TavikFileManagerErrors::Code::failToGetApplicationSupportDir:
        return "failToGetApplicationSupportDir";
    case TavikFileManagerErrors::Code::failToAccessGroupContainer:
        return "failToAccessGroupContainer";
    case TavikFileManagerErrors::Code::failToWriteInGroupContainer:
        return "failToWriteInGroupContainer";
    case TavikFileManagerErrors::Code::failToCreateApplicationFolderInApplicationSupportDir:
        return "failToCreateApplicationFolderInApplicationSupportDir";
    case TavikFileManagerErrors::Code::emptyAccountID:
        return "emptyAccountID";
    case TavikFileManagerErrors::Code::emptyApplicationKey:
        return "emptyApplicationKey";
    case TavikFileManagerErrors::Code::bucketIsNotInitialized:
        return "bucketIsNotInitialized";
    case TavikFileManagerErrors::Code::malformedListOfFilesJSON:
        return "malformedListOfFilesJSON";
    }
    // Reached when the value matches no enumerator, for example after a cast from an integer.
    return "unknown";
}

// Takes the name if nobody has it; never opens an existing file.
bool reserve(const fs::path& path) {
    // O_CREAT with O_EXCL makes the existence test and the creation one atomic step, so two
    // processes can't both win the same name. The umask is taken off 0666.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Calls candidate with 0, 1, 2 and so on, so the lowest free number wins and gaps left by deleted
// files are filled. The candidate function has to give new paths as the counter grows, or the loop
// would not end.
template <typename Candidate> fs::path firstFree(Candidate candidate) {
    for (unsigned long counter = 0;; ++counter) {
        auto path = candidate(counter);
        std::error_code ec;
        // symlink_status doesn't follow links, so a dangling link also counts as a taken name.
        // This test just skips known names early; reserve makes the decision.
        if (fs::exists(fs::symlink_status(path, ec)))
            continue;
        if (reserve(path))
            return path;
        // EEXIST means someone took the name after the check, so the next number is tried. Other
        // errors, such as a missing folder or no write permission, would come back for each
        // number, so they end the search.
        if (errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), "Cannot create " + path.string());
    }
}

// Leaves out the dot when there is no extension, so folder and unknown types don't end in a stray
// ".".
std::string joinName(const std::string& name, const std::string& extension) {
    return extension.empty() ? name : name + "." + extension;
}

fs::path dataHome() {
    return Platform::BaseFolders().dataHome().value_or(fs::path(FileHelpers::realHomeDirectory()) / ".local" /
                                                       "share");
}

} // namespace

// The base class is built before code_, so the text has to come from the parameter and not from
// the member.
TavikFileManagerErrors::TavikFileManagerErrors(Code code) : QuilloError(codeText(code)), code_(code) {}

namespace FileHelpers {

std::string preferredExtension(const std::string& type) {
    static const std::pair<const char*, const char*> table[] = {{"public.jpeg", "jpeg"},
                                                                {"public.png", "png"},
                                                                {"public.tiff", "tiff"},
                                                                {"public.heic", "heic"},
                                                                {"public.heif", "heif"},
                                                                {"com.compuserve.gif", "gif"},
                                                                {"org.webmproject.webp", "webp"},
                                                                {"public.json", "json"},
                                                                {"public.plain-text", "txt"},
                                                                {"com.adobe.pdf", "pdf"},
                                                                {"public.mpeg-4", "mp4"},
                                                                {"com.apple.quicktime-movie", "mov"},
                                                                {"public.xml", "xml"},
                                                                {"public.zip-archive", "zip"},
                                                                {"public.comma-separated-values-text", "csv"},
                                                                {"public.folder", ""},
                                                                {"public.data", ""}};
    // The match is exact and case-sensitive. Types listed with an empty extension give the same
    // result as types that aren't listed.
    for (auto [uti, ext] : table)
        if (type == uti)
            return ext;
    return "";
}

// With "Shot" and "png" the names tried are "Shot.png", "Shot 1.png", "Shot 2.png". The extension
// is passed without its dot.
fs::path uniqueFileURL(const fs::path& in, const std::string& baseName, const std::string& extension) {
    return firstFree([&](unsigned long n) {
        return in /
               (n == 0 ? baseName + "." + extension : baseName + " " + std::to_string(n) + "." + extension);
    });
}

fs::path uniqueFileURLFor(const fs::path& folder, const std::string& name, const std::string& contentType) {
    auto ext = preferredExtension(contentType);
    return firstFree([&](unsigned long n) {
        return folder / joinName(n == 0 ? name : name + " " + std::to_string(n), ext);
    });
}

// Tries the given path first, then its stem with the type's preferred extension, then numbered
// names. For "photo.jpg" and "public.jpeg" that is "photo.jpg", "photo.jpeg", "photo 1.jpeg".
fs::path uniqued(const fs::path& url, const std::string& conformingTo) {
    auto ext = preferredExtension(conformingTo);
    auto stem = url.stem().string();
    auto folder = url.parent_path();
    return firstFree([&](unsigned long n) {
        if (n == 0)
            return url;
        // If the path already has the preferred extension, this repeats the first candidate, which
        // is found taken and costs just one more round.
        if (n == 1)
            return folder / joinName(stem, ext);
        // The number lags the counter by one because the first two candidates carry none.
        return folder / joinName(stem + " " + std::to_string(n - 1), ext);
    });
}

// Puts the number straight after the stem, without a space: "log.txt", "log1.txt", "log2.txt".
// Just the last extension is split off, so "a.tar.gz" becomes "a.tar1.gz".
fs::path uniquePath(const fs::path& path) {
    auto stem = path.stem().string();
    auto ext = path.extension().string();
    auto folder = path.parent_path();
    return firstFree([&](unsigned long n) {
        if (n == 0)
            return path;
        return folder / (stem + std::to_string(n) + ext);
    });
}

fs::path createUniqueDirectory(const fs::path& in, const std::optional<std::string>& name,
                               std::optional<unsigned> mode) {
    std::string base = name ? *name : Platform::UUID().uuidString();
    for (unsigned long counter = 0;; ++counter) {
        auto candidate = in / (counter == 0 ? base : base + "-" + std::to_string(counter));
        // mkdir fails on an existing name, so it tests and claims in one step and needs no check
        // beforehand. It doesn't create parents: if the containing folder is missing, the call
        // throws.
        if (::mkdir(candidate.c_str(), mode ? *mode : 0777) == 0)
            return candidate;
        if (errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), "Cannot create " + candidate.string());
    }
}

fs::path applicationFolder(const std::string& named, const std::optional<std::string>& file,
                           bool inPictures) {
    fs::path root;
    std::error_code ec;
    if (inPictures) {
        auto pictures =
            Platform::BaseFolders().picturesFolder().value_or(fs::path(realHomeDirectory()) / "Pictures");
        // A missing pictures folder is not created; root stays empty and the check below throws.
        if (fs::is_directory(pictures, ec))
            root = pictures;
    } else {
        root = dataHome();
    }
    if (root.empty())
        throw TavikFileManagerErrors(TavikFileManagerErrors::Code::failToGetApplicationSupportDir);
    auto folder = root / named;
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder))
            throw TavikFileManagerErrors(
                TavikFileManagerErrors::Code::failToCreateApplicationFolderInApplicationSupportDir);
    }
    // The folder exists by now, but the file is just a path and is not created here.
    return file ? folder / *file : folder;
}

fs::path groupContainerFolder(const std::string& identifier, const std::optional<std::string>& subfolder) {
    // The identifier must be a single path component, so that the container lies directly under
    // "group-containers".
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." ||
        identifier == "..")
        throw TavikFileManagerErrors(TavikFileManagerErrors::Code::failToAccessGroupContainer);
    auto folder = dataHome() / "group-containers" / identifier;
    if (subfolder)
        folder /= *subfolder;
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            throw TavikFileManagerErrors(TavikFileManagerErrors::Code::failToWriteInGroupContainer);
    }
    return folder;
}

fs::path groupContainerFile(const std::string& identifier, const std::optional<std::string>& subfolder,
                            const std::string& file) {
    return groupContainerFolder(identifier, subfolder) / file;
}

void createParentDirectoryIfNeeded(const fs::path& url) {
    auto parent = url.parent_path();
    std::error_code ec;
    // A bare file name has an empty parent and needs no folder. The create call is the throwing
    // overload, so failure reaches the caller as a filesystem_error.
    if (!parent.empty() && !fs::exists(parent, ec))
        fs::create_directories(parent);
}

std::string realHomeDirectory() {
    return Platform::BaseFolders().accountHome().value_or("/").string();
}

// The order of the list is the order of preference, because the search stops at the first hit.
std::optional<fs::path> firstInstalledApplicationURL(const std::vector<std::string>& bundleIdentifiers) {
    Platform::Workspace workspace;
    for (const auto& id : bundleIdentifiers)
        if (auto url = workspace.urlForApplication(id))
            return url;
    return std::nullopt;
}

} // namespace FileHelpers
} // namespace Core
