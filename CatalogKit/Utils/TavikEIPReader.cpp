#include "CatalogKit/Utils/TavikEIPReader.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include <pugixml.hpp>
#include <zip.h>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Folders/Folders.h"
#include "Platform/Foundation/UUID.h"

namespace CatalogKit {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 16384;

// The archive could not be read as it should.
class EIPArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

Archive openArchive(const std::string& path) {
    int error = 0;
    return Archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
}

std::optional<zip_uint64_t> locate(zip_t* archive, const std::string& name) {
    const auto index = zip_name_locate(archive, name.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0)
        return std::nullopt;
    return static_cast<zip_uint64_t>(index);
}

// Streams an entry in chunks to `sink`, its CRC-32 checked by the archive
// reader; refuses entries larger than `limit`.
template <typename Sink>
void readEntry(zip_t* archive, zip_uint64_t index, std::uint64_t limit, Sink&& sink) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0)
        throw EIPArchiveError(zip_strerror(archive));
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > limit)
        throw EIPArchiveError("entry larger than " + std::to_string(limit) + " bytes");
    std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive, index, 0));
    if (!file)
        throw EIPArchiveError(zip_strerror(archive));
    std::vector<char> chunk(kChunk);
    std::uint64_t total = 0;
    for (;;) {
        const auto got = zip_fread(file.get(), chunk.data(), chunk.size());
        if (got < 0)
            throw EIPArchiveError(zip_file_strerror(file.get()));
        if (got == 0)
            break;
        total += static_cast<std::uint64_t>(got);
        if (total > limit)
            throw EIPArchiveError("entry larger than " + std::to_string(limit) + " bytes");
        sink(chunk.data(), static_cast<std::size_t>(got));
    }
}

bool isValidUTF8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        const bool overlong =
            (extra == 1 && point < 0x80) || (extra == 2 && point < 0x800) || (extra == 3 && point < 0x10000);
        if (overlong || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

std::optional<std::int64_t> integerChild(const pugi::xml_node& root, const char* name) {
    auto child = root.child(name);
    if (!child)
        return std::nullopt;
    const auto text = trimmed(child.text().get());
    std::int64_t value = 0;
    const auto* begin = text.data();
    const auto* end = text.data() + text.size();
    if (!text.empty() && *begin == '+')
        ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        throw std::invalid_argument(std::string("typeMismatch: ") + name + " is not an integer");
    return value;
}

} // namespace

EIPManifest EIPManifest::decode(const std::string& xml) {
    pugi::xml_document document;
    const auto parsed =
        document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        throw std::invalid_argument(std::string("dataCorrupted: ") + parsed.description());
    const auto root = document.document_element();
    if (!root)
        throw std::invalid_argument("dataCorrupted: no root element");
    EIPManifest manifest;
    manifest.platform = integerChild(root, "Platform");
    manifest.version = integerChild(root, "Version");
    manifest.minorVersion = integerChild(root, "MinorVersion");
    manifest.type = integerChild(root, "Type");
    if (auto file = root.child("File")) {
        auto rawPath = file.child("RawPath");
        if (!rawPath)
            throw std::invalid_argument("keyNotFound: RawPath");
        manifest.file = File{trimmed(rawPath.text().get())};
    }
    return manifest;
}

std::optional<fs::path> TavikEIPReader::destinationInside(const fs::path& folder,
                                                          const std::string& entryPath) {
    if (entryPath.empty() || entryPath.front() == '/' || entryPath.find('\0') != std::string::npos ||
        entryPath.find('\\') != std::string::npos)
        return std::nullopt;
    const auto relative = fs::path(entryPath).lexically_normal();
    if (relative.empty() || relative.is_absolute() || !relative.has_filename())
        return std::nullopt;
    for (const auto& part : relative)
        if (part == "..")
            return std::nullopt;
    return folder / relative;
}

TavikEIPReader::TavikEIPReader() = default;

TavikEIPReader::TavikEIPReader(fs::path extractionRoot) : extractionRoot_(std::move(extractionRoot)) {}

TavikEIPReader::~TavikEIPReader() {
    cleanUp();
    if (privateFolder_) {
        std::error_code ec;
        fs::remove_all(*privateFolder_, ec);
    }
}

fs::path TavikEIPReader::privateFolder() {
    if (!privateFolder_) {
        const auto root =
            extractionRoot_ ? *extractionRoot_ : Platform::BaseFolders().privateCacheFolder() / "EIP";
        privateFolder_ = Platform::makePrivateFolder(root / Platform::UUID().uuidString());
    }
    return *privateFolder_;
}

void TavikEIPReader::cleanUp() {
    if (destinationURL_) {
        std::error_code ec;
        if (fs::is_regular_file(*destinationURL_, ec))
            fs::remove(*destinationURL_, ec);
    }
    destinationURL_.reset();
}

void TavikEIPReader::update(const std::string& eipFilePath) {
    cleanUp();
    eipFilePath_ = eipFilePath;
    destinationURL_.reset();
    auto archive = openArchive(eipFilePath);
    if (!archive)
        return;
    auto log = catalogKitLogger();
    auto manifestIndex = locate(archive.get(), "manifest.xml");
    if (!manifestIndex) {
        log->error("Failed finding manifest.xml in EIP");
        return;
    }
    try {
        std::string text;
        readEntry(archive.get(), *manifestIndex, maximumManifestSize,
                  [&](const char* bytes, std::size_t count) { text.append(bytes, count); });
        if (!isValidUTF8(text))
            throw XMLParseError(XMLParseError::Code::unableToDecode, "Unable to decode XML data");
        const auto end = text.rfind("</Manifest>");
        if (end == std::string::npos)
            throw XMLParseError(XMLParseError::Code::missingManifestTag, "Missing </Manifest> tag");
        const auto manifest = EIPManifest::decode(text.substr(0, end + std::string("</Manifest>").size()));
        if (!manifest.file || manifest.file->rawPath.empty()) {
            log->error("Failed finding RawPath inside manifest.xml in EIP");
            return;
        }
        auto destination = destinationInside(privateFolder(), manifest.file->rawPath);
        if (!destination) {
            log->error("RawPath of the EIP manifest leaves the extraction folder: {}",
                       manifest.file->rawPath);
            return;
        }
        rawPath_ = manifest.file->rawPath;
        destinationURL_ = *destination;
        if (!locate(archive.get(), rawPath_))
            log->error("Failed finding entry for rawPath in EIP");
    } catch (const std::exception& error) {
        log->error("Unexpected error when reading from EIP: {}", error.what());
        destinationURL_.reset();
    }
}

std::optional<fs::path> TavikEIPReader::extractImage() {
    if (!eipFilePath_ || !destinationURL_)
        return std::nullopt;
    std::error_code ec;
    if (fs::exists(*destinationURL_, ec))
        return destinationURL_;
    auto archive = openArchive(*eipFilePath_);
    if (!archive)
        return std::nullopt;
    auto log = catalogKitLogger();
    auto index = locate(archive.get(), rawPath_);
    if (!index) {
        log->error("Failed finding entry for rawPath in EIP");
        return std::nullopt;
    }
    const auto destination = *destinationURL_;
    const auto partial = destination.parent_path() / ("." + destination.filename().string() + ".partial");
    try {
        fs::create_directories(destination.parent_path());
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            if (!out)
                throw EIPArchiveError("cannot write " + partial.string());
            readEntry(archive.get(), *index, maximumRawSize, [&](const char* bytes, std::size_t count) {
                out.write(bytes, static_cast<std::streamsize>(count));
            });
            out.flush();
            if (!out)
                throw EIPArchiveError("cannot write " + partial.string());
        }
        fs::rename(partial, destination);
    } catch (const std::exception& error) {
        fs::remove(partial, ec);
        log->error("Unexpected error when reading from EIP: {}", error.what());
        return std::nullopt;
    }
    log->debug("Image extracted successfully to {}", destination.string());
    return destination;
}

} // namespace CatalogKit
