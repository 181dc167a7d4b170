#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace CatalogKit {

// What the ON1 editor's preview index says of one version.
struct ON1PreviewData {
    std::string id;
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> width;
    friend bool operator==(const ON1PreviewData&, const ON1PreviewData&) = default;
};

class ON1PreviewIndex;

// Read access to a private copy of the ON1 editor's preview index (a leveldb
// database). One copy is shared by every object of the process and deleted
// with the last one. A look-up holds the opened copy for its own duration,
// so closing an object, or the last one, while look-ups run on other threads
// is safe: the copy is closed and removed once the last look-up is done.
class ON1PreviewDatabases {
public:
    static constexpr const char* copiedDBName = "ON1PREVIEW.db";

    // Nothing when the index cannot be copied or opened (logged). The source
    // defaults to the editor's export-cache database, the copy folder to our
    // private cache folder.
    static std::shared_ptr<ON1PreviewDatabases> make();
    static std::shared_ptr<ON1PreviewDatabases> make(const std::filesystem::path& source,
                                                     const std::filesystem::path& copyFolder);
    ~ON1PreviewDatabases();
    ON1PreviewDatabases(const ON1PreviewDatabases&) = delete;
    ON1PreviewDatabases& operator=(const ON1PreviewDatabases&) = delete;

    // Never throws; any thread, concurrently with other look-ups and with close().
    std::optional<ON1PreviewData> getPreviewData(const std::string& versionUUID) const;
    // Gives up this object's share; later look-ups answer nothing.
    void close();

    const std::filesystem::path& copiedDbPath() const { return copiedDbPath_; }
    // How many objects share the copy now.
    static int instanceCount();

private:
    explicit ON1PreviewDatabases(std::filesystem::path copiedDbPath) : copiedDbPath_(std::move(copiedDbPath)) {}

    std::filesystem::path copiedDbPath_;
    mutable std::mutex mutex_;
    std::shared_ptr<ON1PreviewIndex> currentDb_;
    bool counted_ = false;
};

} // namespace CatalogKit
