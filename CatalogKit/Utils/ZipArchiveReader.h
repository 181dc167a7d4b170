#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace CatalogKit {

// An entry could not be read as it should (damaged, CRC mismatch, too large).
class ZipEntryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A ZIP archive opened for reading; entries are looked up by their exact
// path and streamed in chunks of 16,384 bytes with their CRC-32 checked.
class ZipArchiveReader {
public:
    using Sink = std::function<void(const char* bytes, std::size_t count)>;

    // None when the file is not a readable ZIP archive.
    static std::optional<ZipArchiveReader> open(const std::string& path);
    ~ZipArchiveReader();
    ZipArchiveReader(ZipArchiveReader&&) noexcept;
    ZipArchiveReader& operator=(ZipArchiveReader&&) noexcept;

    bool contains(const std::string& entryPath) const;
    // Streams the entry to `sink`; throws ZipEntryError for a missing or
    // damaged entry, or one larger than `limit` bytes.
    void read(const std::string& entryPath, std::uint64_t limit, const Sink& sink) const;

private:
    struct Archive;
    explicit ZipArchiveReader(std::unique_ptr<Archive> archive);
    std::unique_ptr<Archive> archive_;
};

} // namespace CatalogKit
