#include "CatalogKit/Utils/TavikEIPReader.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include <pugixml.hpp>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/UTF8.h"
#include "CatalogKit/Utils/ZipArchiveReader.h"
#include "Platform/Folders/Folders.h"
#include "Platform/Foundation/UUID.h"

namespace CatalogKit {
namespace fs = std::filesystem;

namespace {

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
    auto archive = ZipArchiveReader::open(eipFilePath);
    if (!archive)
        return;
    auto log = catalogKitLogger();
    if (!archive->contains("manifest.xml")) {
        log->error("Failed finding manifest.xml in EIP");
        return;
    }
    try {
        std::string text;
        archive->read("manifest.xml", maximumManifestSize,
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
        if (!archive->contains(rawPath_))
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
    auto archive = ZipArchiveReader::open(*eipFilePath_);
    if (!archive)
        return std::nullopt;
    auto log = catalogKitLogger();
    if (!archive->contains(rawPath_)) {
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
                throw std::runtime_error("cannot write " + partial.string());
            archive->read(rawPath_, maximumRawSize, [&](const char* bytes, std::size_t count) {
                out.write(bytes, static_cast<std::streamsize>(count));
            });
            out.flush();
            if (!out)
                throw std::runtime_error("cannot write " + partial.string());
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
