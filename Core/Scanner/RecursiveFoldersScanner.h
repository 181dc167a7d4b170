#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Core/Scanner/URLResourceValues.h"
#include "Core/StructuredConcurrency/AsyncStream.h"

namespace Core {

// Gives any scanner a one-level listing.
class FoldersScanner {
public:
    virtual ~FoldersScanner() = default;
    // Immediate entries without hidden ones, in file-system order; empty (and
    // logged) when the folder cannot be listed.
    std::vector<std::filesystem::path> listDirectoryContent(const std::filesystem::path& url) const;
};

// Decides, folder by folder, whether a walk goes into a folder.
class RecursiveFoldersScannerDelegate {
public:
    virtual ~RecursiveFoldersScannerDelegate() = default;
    // False makes the folder a breakpoint: neither it nor anything below is reported.
    virtual bool shouldDescend(const std::filesystem::path& folder) = 0;
};

using ScanFinding = std::pair<std::filesystem::path, URLResourceValues>;
using ScanCallback = std::function<void(const std::filesystem::path&, const URLResourceValues&)>;

// Walks a folder tree synchronously, reporting files and packages (packages
// as one file, never entered) and entered folders.
class RecursiveFoldersScanner : public FoldersScanner {
public:
    RecursiveFoldersScanner(const std::filesystem::path& folderUrl, URLResourceKeySet resourceKeys,
                            std::shared_ptr<RecursiveFoldersScannerDelegate> delegate = nullptr);

    // Appends to `files` and `folders`; never fails.
    void scan(const ScanCallback& processFile = {}, const ScanCallback& processDirectory = {});

    // Process-wide key sets.
    static URLResourceKeySet& defaultResourceKeys();
    // Built once from defaultResourceKeys() at first use.
    static const URLResourceKeySet& extendedResourceKeys();
    static URLResourceKeySet identifierResourceKeys();
    // The extended keys, without the identifier keys on a local FAT-family volume.
    static URLResourceKeySet resourceKeysForVolumeAt(const std::filesystem::path& url);

    std::filesystem::path folderUrl;
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> files;
    URLResourceKeySet resourceKeys;
    std::shared_ptr<RecursiveFoldersScannerDelegate> delegate;
};

// The stop flag shared by copies of a streamer.
class StopStorage {
public:
    void stop() {
        std::lock_guard lock(mutex_);
        isStop_ = true;
    }
    bool isStop() const {
        std::lock_guard lock(mutex_);
        return isStop_;
    }

private:
    mutable std::mutex mutex_;
    bool isStop_ = false;
};

// Walks on a background task and delivers the findings as a stream; can be stopped.
class RecursiveFoldersScannerStreamer : public FoldersScanner {
public:
    RecursiveFoldersScannerStreamer(const std::filesystem::path& folderUrl, URLResourceKeySet resourceKeys,
                                    std::shared_ptr<RecursiveFoldersScannerDelegate> delegate = nullptr);

    // Each call starts its own walk. The stream ends when the walk is over,
    // when stopped, or at the first folder that cannot be read.
    AsyncStream<ScanFinding> streamURLs() const;
    // Cannot be undone; every walk of this value or its copies ends at its next entry.
    void stop() const { stopStorage->stop(); }
    bool isStopped() const { return stopStorage->isStop(); }

    std::filesystem::path folderUrl;
    URLResourceKeySet resourceKeys;
    std::shared_ptr<StopStorage> stopStorage;
    std::shared_ptr<RecursiveFoldersScannerDelegate> delegate;
};

} // namespace Core
