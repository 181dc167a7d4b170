#include "Core/Scanner/RecursiveFoldersScanner.h"

#include <cstring>

#include "Core/TavikCore/TavikCoreModule.h"
#include "Core/VolumeProbe/VolumeProbe.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace Core {

namespace fs = std::filesystem;

namespace {

fs::path standardized(const fs::path& url) {
    fs::path p = url.lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return fs::path(s);
}

bool isHidden(const fs::path& p) {
    const std::string name = p.filename().string();
    return !name.empty() && name[0] == '.';
}

struct WalkHooks {
    std::function<bool()> shouldStop; // before each entry
    std::function<void(const fs::path&, const URLResourceValues&)> file;
    std::function<void(const fs::path&, const URLResourceValues&)> directory;
    std::function<void(const fs::path&, const std::string&)> entryError; // then go on
    std::function<void()> enumeratorFailed;
    bool valuesAfterStandardization = false; // the streamer decides the form first
};

// Depth-first walk, each folder before its contents, hidden entries left out.
void walkTree(const fs::path& root, const fs::path& folderUrl, const URLResourceKeySet& keys,
              const std::shared_ptr<RecursiveFoldersScannerDelegate>& delegate, const WalkHooks& hooks) {
    std::error_code ec;
    fs::directory_iterator first(root, ec);
    if (ec) {
        hooks.enumeratorFailed();
        return;
    }
    std::vector<fs::directory_iterator> stack;
    stack.push_back(std::move(first));
    std::optional<bool> useStandardForm;
    while (!stack.empty()) {
        auto& it = stack.back();
        if (it == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        const fs::path entry = it->path();
        it.increment(ec);
        if (ec) {
            hooks.entryError(entry.parent_path(), ec.message());
            stack.pop_back();
            ec.clear();
        }
        if (isHidden(entry))
            continue;
        if (hooks.shouldStop && hooks.shouldStop())
            return;

        std::optional<URLResourceValues> values;
        if (!hooks.valuesAfterStandardization) {
            values = readResourceValues(entry, keys);
            if (!values || !values->isDirectory || !values->isPackage)
                continue;
        }
        if (!useStandardForm)
            useStandardForm = standardized(entry) != entry;
        const fs::path url = *useStandardForm ? standardized(entry) : entry;
        if (hooks.valuesAfterStandardization) {
            values = readResourceValues(url, keys);
            if (!values || !values->isDirectory || !values->isPackage)
                continue;
        }

        if (*values->isPackage) {
            hooks.file(url, *values);
            continue; // a package's contents are never walked
        }
        if (!*values->isDirectory) {
            hooks.file(url, *values);
            continue;
        }
        if (url == folderUrl)
            continue;
        if (delegate && !delegate->shouldDescend(url)) {
            coreLogger()->logLazy(Platform::LogLevel::debug, [&] {
                return ">>>> Skip the descendants from " + urlDescription(url) +
                       " because the folder is marked as a breakpoint for recursion";
            });
            continue;
        }
        hooks.directory(url, *values);
        fs::directory_iterator inner(entry, ec);
        if (ec) {
            hooks.entryError(url, ec.message());
            ec.clear();
            continue;
        }
        stack.push_back(std::move(inner));
    }
}

void logEntryError(const fs::path& url, const std::string& message) {
    coreLogger()->logLazy(Platform::LogLevel::error, [&] {
        return ">>>> Error While Scanning Volume \n - url: " + urlDescription(url) + "\n - error: " + message;
    });
}

void logEnumeratorFailed(const fs::path& url) {
    coreLogger()->logLazy(Platform::LogLevel::error, [&] {
        return ">>>> Error While Scanning Volume \n - url: " + urlDescription(url) +
               "\n - error: enumerator can't be created";
    });
}

} // namespace

std::vector<fs::path> FoldersScanner::listDirectoryContent(const fs::path& url) const {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(url, ec);
    if (ec) {
        coreLogger()->logLazy(Platform::LogLevel::error, [&] {
            return "Could not list directory content at " + urlDescription(fs::absolute(url, ec));
        });
        return out;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (!isHidden(it->path()))
            out.push_back(it->path());
    }
    return out;
}

RecursiveFoldersScanner::RecursiveFoldersScanner(const fs::path& folderUrl, URLResourceKeySet resourceKeys,
                                                 std::shared_ptr<RecursiveFoldersScannerDelegate> delegate)
    : folderUrl(standardized(folderUrl)), resourceKeys(std::move(resourceKeys)),
      delegate(std::move(delegate)) {}

URLResourceKeySet& RecursiveFoldersScanner::defaultResourceKeys() {
    static URLResourceKeySet keys{URLResourceKey::isPackage, URLResourceKey::isDirectory};
    return keys;
}

const URLResourceKeySet& RecursiveFoldersScanner::extendedResourceKeys() {
    static const URLResourceKeySet keys = [] {
        URLResourceKeySet k = defaultResourceKeys();
        for (auto key :
             {URLResourceKey::contentModificationDate, URLResourceKey::attributeModificationDate,
              URLResourceKey::creationDate, URLResourceKey::fileSize, URLResourceKey::fileResourceIdentifier,
              URLResourceKey::fileContentIdentifier, URLResourceKey::fileIdentifier})
            k.insert(key);
        return k;
    }();
    return keys;
}

URLResourceKeySet RecursiveFoldersScanner::identifierResourceKeys() {
    return {URLResourceKey::fileResourceIdentifier, URLResourceKey::fileContentIdentifier,
            URLResourceKey::fileIdentifier};
}

URLResourceKeySet RecursiveFoldersScanner::resourceKeysForVolumeAt(const fs::path& url) {
    auto keys = extendedResourceKeys();
    const auto volume = VolumeProbe::filesystem(url);
    if (volume && volume->isLocalFAT())
        for (auto key : identifierResourceKeys())
            keys.erase(key);
    return keys;
}

void RecursiveFoldersScanner::scan(const ScanCallback& processFile, const ScanCallback& processDirectory) {
    WalkHooks hooks;
    hooks.file = [&](const fs::path& url, const URLResourceValues& values) {
        if (processFile)
            processFile(url, values);
        files.push_back(url);
    };
    hooks.directory = [&](const fs::path& url, const URLResourceValues& values) {
        if (processDirectory)
            processDirectory(url, values);
        folders.push_back(url);
    };
    hooks.entryError = logEntryError;
    hooks.enumeratorFailed = [&] { logEnumeratorFailed(folderUrl); };
    walkTree(folderUrl, folderUrl, resourceKeys, delegate, hooks);
}

RecursiveFoldersScannerStreamer::RecursiveFoldersScannerStreamer(
    const fs::path& folderUrl, URLResourceKeySet resourceKeys,
    std::shared_ptr<RecursiveFoldersScannerDelegate> delegate)
    : folderUrl(standardized(folderUrl)), resourceKeys(std::move(resourceKeys)),
      stopStorage(std::make_shared<StopStorage>()), delegate(std::move(delegate)) {}

AsyncStream<ScanFinding> RecursiveFoldersScannerStreamer::streamURLs() const {
    auto [stream, continuation] = AsyncStream<ScanFinding>::makeStream();
    // The walk runs to its end on a global-queue task; it holds copies of the fields
    // (and a named copy of the continuation: clang 15 cannot capture a structured binding).
    Platform::DispatchQueue::global().async(
        [root = folderUrl, keys = resourceKeys, stop = stopStorage, delegate = delegate,
         continuation = continuation] {
            WalkHooks hooks;
            hooks.valuesAfterStandardization = true;
            hooks.shouldStop = [&] { return stop->isStop(); };
            hooks.file = [&](const fs::path& url, const URLResourceValues& values) {
                continuation.yield({url, values});
            };
            hooks.directory = hooks.file;
            hooks.entryError = [&](const fs::path& url, const std::string& message) {
                logEntryError(url, message);
                continuation.finish();
            };
            hooks.enumeratorFailed = [&] { logEnumeratorFailed(root); };
            walkTree(standardized(root), root, keys, delegate, hooks);
            continuation.finish();
        });
    return std::move(stream);
}

} // namespace Core
