/*
 * Decides by path text whether a catalog lies inside a source's folder, and builds a warning about
 * missing folders. isWithin turns both arguments into plain paths, ends the directory with "/",
 * resolves dot segments and compares prefixes. coveringUserSource runs that test over a list
 * through the predicate. The candidate side also asks the file system whether the path is a
 * directory, so a result can change as folders appear or vanish.
 */
#include "SourceIngestion/Thumbnail/SourceContainment.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Persistence/Models/App/Source/Source.h"
#include "Platform/URLSession/URL.h"

namespace SourceIngestion {

namespace {

// The percent-decoded path of a "file:" URL, else the text itself; one
// trailing "/" is dropped except from the root, as a URL's path gives it.
std::string pathOf(const std::string& urlOrPath) {
    std::string path = urlOrPath;
    if (urlOrPath.rfind("file:", 0) == 0) {
        // A "file:" text that does not parse as a URL is kept as it stands.
        if (auto url = Platform::URL::make(urlOrPath))
            path = url->path();
    }
    // The size check keeps the root "/" from becoming empty.
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// RFC 3986 section 5.2.4, on a path alone.
std::string removeDotSegments(std::string input) {
    // Segments move from the front of input to output, and ".." takes the last one back.
    // "/a/b/../c" fills output with "/a/b", drops to "/a" at "/../", then ends as "/a/c".
    std::string output;
    while (!input.empty()) {
        if (input.rfind("../", 0) == 0)
            input.erase(0, 3);
        else if (input.rfind("./", 0) == 0)
            input.erase(0, 2);
        else if (input.rfind("/./", 0) == 0)
            input.replace(0, 3, "/");
        else if (input == "/.")
            input = "/";
        else if (input.rfind("/../", 0) == 0 || input == "/..") {
            // "/.." is only three characters, so it is set to "/" directly; "/../c" becomes "/c".
            input = input.size() == 3 ? std::string("/") : input.replace(0, 4, "/");
            auto last = output.rfind('/');
            // With no slash left in output everything is erased, so ".." at the root stays at the
            // root: "/../a" gives "/a".
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..")
            input.clear();
        else {
            // The search skips a leading slash, so each pass moves at least one character and the
            // loop ends.
            auto start = input[0] == '/' ? 1u : 0u;
            auto next = input.find('/', start);
            output += input.substr(0, next);
            input.erase(0, next == std::string::npos ? input.size() : next);
        }
    }
    return output;
}

// Halves runs of slashes in a single pass: "/a//b" gives "/a/b", but "///" gives "//".
std::string collapseDoubleSlashes(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        out += path[i];
        if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '/')
            ++i; // this pair becomes one; a third slash starts a new pair
    }
    return out;
}

bool directoryExists(const std::string& path) {
    std::error_code ec;
    // The error_code overload returns false for a missing or unreadable path instead of throwing.
    return std::filesystem::is_directory(path, ec);
}

} // namespace

bool isWithin(const std::string& candidate, const std::string& directory) {
    std::string directoryPath = pathOf(directory);
    // The closing slash makes the prefix end at a segment boundary, so "/a/b" does not contain
    // "/a/bc".
    if (directoryPath.empty() || directoryPath.back() != '/')
        directoryPath += '/';
    directoryPath = removeDotSegments(directoryPath);

    std::string candidatePath = collapseDoubleSlashes(pathOf(candidate));
    // An existing directory gets the slash too, so a folder counts as within itself. The check
    // runs before dot segments are removed, so the file system resolves any ".." here.
    if (candidatePath.empty() || (candidatePath.back() != '/' && directoryExists(candidatePath)))
        candidatePath += '/';
    candidatePath = removeDotSegments(candidatePath);

    return candidatePath.rfind(directoryPath, 0) == 0;
}

std::function<bool(const Persistence::Source&)> sourceCoveragePredicate(std::string candidate) {
    // The lambda owns its copy of the candidate and can outlive the caller's string.
    return [candidate = std::move(candidate)](const Persistence::Source& source) {
        return isWithin(candidate, source.url);
    };
}

const Persistence::Source* coveringUserSource(const std::string& candidate,
                                              const std::vector<Persistence::Source>& sources) {
    auto covers = sourceCoveragePredicate(candidate);
    for (const auto& source : sources) {
        // These cheap checks come first because covers may touch the file system.
        if (source.status == Persistence::SourceStatus::deleted ||
            source.sourceSubType != Persistence::SourceSubType::UserSource)
            continue;
        // The pointer refers to an element of the caller's vector and is valid only while that
        // element stays in place.
        if (covers(source))
            return &source;
    }
    return nullptr;
}

std::string missingMasterRootFoldersWarning(const std::vector<std::string>& paths) {
    std::string text = "Missing Master Root Folders [";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i)
            text += ", ";
        text += '"';
        // As unsigned char, UTF-8 bytes from 0x80 up are not negative, so they miss the c < 0x20
        // test and are copied unchanged.
        for (unsigned char c : paths[i]) {
            switch (c) {
            case '"': text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            case '\t': text += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                    text += buffer;
                } else {
                    text += static_cast<char>(c);
                }
            }
        }
        text += '"';
    }
    return text + "]";
}

} // namespace SourceIngestion
