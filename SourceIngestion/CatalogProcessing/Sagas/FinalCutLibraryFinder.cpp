/*
 * Searches a folder tree for entries with the Final Cut Pro library extension and streams them
 * folder by folder. The public function sets up the stream and a shared stop flag, then hands both
 * to a background block; through the flag, the consumer's ending of the stream reaches the search
 * loop.
 */
#include "SourceIngestion/CatalogProcessing/Sagas/FinalCutLibraryFinder.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include "CatalogKit/Catalogs/CatalogType.h"
#include "Core/Scanner/RecursiveFoldersScanner.h"
#include "Core/Scanner/URLResourceValues.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace SourceIngestion::FinalCutLibraryFinder {

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative char values, which
// non-ASCII names can hold.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The device part of "dev:ino".
std::optional<std::string> volumeOf(const std::optional<Core::URLResourceValues>& values) {
    if (!values || !values->fileResourceIdentifier)
        return std::nullopt;
    const auto& resource = *values->fileResourceIdentifier;
    // "16777220:42" gives "16777220"; without a colon, find returns npos and the whole string is
    // kept.
    return resource.substr(0, resource.find(':'));
}

const Core::URLResourceKeySet keys = {Core::URLResourceKey::isDirectory, Core::URLResourceKey::isPackage,
                                      Core::URLResourceKey::fileResourceIdentifier};

void search(const fs::path& root, const std::string& wanted, const Core::StopStorage& stop,
            const Core::AsyncStream<std::vector<fs::path>>::Continuation& continuation) {
    const auto rootVolume = volumeOf(Core::readResourceValues(root, keys));
    const Core::FoldersScanner lister;
    std::vector<fs::path> queue{root};
    std::size_t index = 0;
    while (index < queue.size()) {
        if (stop.isStop())
            return;
        // Copied, since push_back below may reallocate the queue and leave a reference dangling.
        const auto directory = queue[index];
        std::vector<fs::path> batch;
        for (const auto& entry : lister.listDirectoryContent(directory)) {
            auto extension = entry.extension().string();
            // Matched before any attributes are read, so a library is collected and not queued;
            // "Trip.FCPBUNDLE" matches "fcpbundle".
            if (!extension.empty() && lower(extension.substr(1)) == wanted) {
                batch.push_back(entry);
                continue;
            }
            const auto values = Core::readResourceValues(entry, keys);
            if (!values || !values->isDirectory.value_or(false) || values->isPackage.value_or(false))
                continue;
            // An entry of unknown volume is skipped too, unless the root's volume is also unknown,
            // which turns the check off.
            if (rootVolume && volumeOf(values) != rootVolume)
                continue;
            queue.push_back(entry);
        }
        if (!batch.empty())
            continuation.yield(std::move(batch));
        ++index;
        // Visited folders are dropped in blocks of 1024, as erasing at the front shifts the rest:
        // with 1500 queued, the remaining 476 move up and the index restarts at 0.
        if (index >= 1024) {
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(index));
            index = 0;
        }
    }
}

} // namespace

Core::AsyncStream<std::vector<fs::path>> libraries(const fs::path& under) {
    const std::string wanted = CatalogKit::CatalogType::finalCutPro().searchableExtension().value_or("fcpbundle");
    auto [stream, continuation] = Core::AsyncStream<std::vector<fs::path>>::makeStream();
    auto stop = std::make_shared<Core::StopStorage>();
    // Installed before the search starts. The loop checks the flag once per folder, so a listing
    // already under way is finished first.
    continuation.onTermination([stop] { stop->stop(); });
    Platform::DispatchQueue::global().async([under, wanted, stop, continuation] {
        search(under, lower(wanted), *stop, continuation);
        continuation.finish();
    });
    return std::move(stream);
}

} // namespace SourceIngestion::FinalCutLibraryFinder
