#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace CatalogKit {

// Reads the XMP packet and the pixel size of a Pixelmator document (a folder
// or a ZIP file holding the database "metadata.info") from a private copy of
// that database, deleted with the reader. The document is only read.
class TavikPixelmatorReader {
public:
    struct MySize {
        std::uint64_t header1 = 0;
        std::uint32_t filler = 0;
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        // 28 little-endian bytes without padding; none when shorter.
        static std::optional<MySize> decode(const std::string& bytes);
    };
    struct Size {
        double width = 0;
        double height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };

    // A database larger than this is not copied out of a ZIP document.
    static constexpr std::uint64_t maximumDatabaseSize = 256 * 1024 * 1024;

    // None when the database cannot be copied out of the document. The copy
    // goes to `temporaryFolder` (default: our private cache folder).
    static std::optional<TavikPixelmatorReader> make(const std::string& pxfilePath);
    static std::optional<TavikPixelmatorReader> make(const std::string& pxfilePath,
                                                     const std::filesystem::path& temporaryFolder);
    ~TavikPixelmatorReader();
    TavikPixelmatorReader(TavikPixelmatorReader&& other) noexcept;
    TavikPixelmatorReader& operator=(TavikPixelmatorReader&&) = delete;
    TavikPixelmatorReader(const TavikPixelmatorReader&) = delete;

    std::optional<std::string> getXmp() const;
    std::optional<Size> getSize() const;

    const std::string& pxfilePath() const { return pxfilePath_; }
    const std::string& dbName() const { return dbName_; }
    const std::filesystem::path& destinationURL() const { return destinationURL_; }

private:
    TavikPixelmatorReader(std::string pxfilePath, std::string dbName, std::filesystem::path destinationURL);

    std::string pxfilePath_;
    std::string dbName_;
    std::filesystem::path destinationURL_;
};

} // namespace CatalogKit
