#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace CatalogKit {

// A manifest that cannot be read as text.
class XMLParseError : public Platform::QuilloError {
public:
    enum class Code { unableToDecode = 0, missingManifestTag = 1, unableToReencode = 2 };
    XMLParseError(Code code, const std::string& description)
        : QuilloError("XMLParseError(" + std::to_string(static_cast<int>(code)) + "): " + description),
          code_(code) {}
    Code code() const { return code_; }
    static constexpr const char* domain = "XMLParseError";

private:
    Code code_;
};

// The manifest of an EIP package: the entry that holds its RAW file, beside
// integer fields that are checked but not used.
struct EIPManifest {
    struct File {
        std::string rawPath;
    };
    std::optional<std::int64_t> platform;
    std::optional<File> file;
    std::optional<std::int64_t> version;
    std::optional<std::int64_t> minorVersion;
    std::optional<std::int64_t> type;

    // Decodes the children of the document's root element; throws on a
    // malformed document, a non-integer field or a File without RawPath.
    static EIPManifest decode(const std::string& xml);
};

// Finds the RAW file inside an EIP package (a ZIP archive whose
// "manifest.xml" names it) and extracts it into a folder private to this
// reader, removed with it. The package is only read. Reports trouble on the
// kit's logger; its operations do not fail. One caller at a time.
class TavikEIPReader {
public:
    // Larger entries are refused, so a hostile package cannot fill memory or disk.
    static constexpr std::uint64_t maximumManifestSize = 1024 * 1024;
    static constexpr std::uint64_t maximumRawSize = std::uint64_t(2) * 1024 * 1024 * 1024;

    // `extractionRoot` holds the readers' private folders (default: our
    // private cache folder).
    TavikEIPReader();
    explicit TavikEIPReader(std::filesystem::path extractionRoot);
    ~TavikEIPReader();
    TavikEIPReader(const TavikEIPReader&) = delete;
    TavikEIPReader& operator=(const TavikEIPReader&) = delete;

    void update(const std::string& eipFilePath);
    // The extracted RAW file, valid until the next update, cleanUp or the
    // reader's end; none when it cannot be had.
    std::optional<std::filesystem::path> extractImage();
    void cleanUp();

    const std::optional<std::string>& eipFilePath() const { return eipFilePath_; }
    const std::string& rawPath() const { return rawPath_; }
    const std::optional<std::filesystem::path>& destinationURL() const { return destinationURL_; }

    // The entry path as a relative path inside `folder`; none when it is
    // absolute, empty or climbs out with "..".
    static std::optional<std::filesystem::path> destinationInside(const std::filesystem::path& folder,
                                                                  const std::string& entryPath);

private:
    std::filesystem::path privateFolder();

    std::optional<std::string> eipFilePath_;
    std::string rawPath_;
    std::optional<std::filesystem::path> destinationURL_;
    std::optional<std::filesystem::path> extractionRoot_;
    std::optional<std::filesystem::path> privateFolder_;
};

} // namespace CatalogKit
