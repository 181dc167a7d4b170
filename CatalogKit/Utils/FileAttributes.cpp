#include "CatalogKit/Utils/FileAttributes.h"

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <mutex>

#include <openssl/evp.h>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MXFEssenceProbe.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/VideoType.h"
#include "Core/Scanner/URLResourceValues.h"
#include "Platform/Foundation/TimeZone.h"
#include "TavikXMPKit/XMLElement.h"
#include "TavikXMPKit/XMPFile.h"

namespace CatalogKit {

namespace {

std::string extensionOf(const std::filesystem::path& url) {
    return MetaUtilities::lowercased(MetaUtilities::pathExtension(url.string()));
}

std::set<std::string>& sidecars() {
    static std::set<std::string> set;
    return set;
}

std::mutex& sidecarMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

bool isImageOrVideoFile(const std::filesystem::path& url) { return isImageOrVideoPath(url.string()); }

bool isPlayableVideoFile(const std::filesystem::path& url) {
    const auto type = VideoTypes::fromFileExtension(MetaUtilities::pathExtension(url.string()), true);
    if (type == VideoType::Unknown)
        return false;
    if (type != VideoType::MXF)
        return true;
    return MXFEssenceProbe::isSupported(url.string());
}

bool isMediaFile(const std::filesystem::path& url) {
    return isImageFilePath(url.string()) || isPlayableVideoFile(url);
}

const std::set<std::string>& sidecarExtensions() { return sidecars(); }

void registerSidecarExtensions(const std::set<std::string>& extensions) {
    std::lock_guard lock(sidecarMutex());
    for (const auto& extension : extensions)
        sidecars().insert(MetaUtilities::lowercased(extension));
}

bool isSidecarFile(const std::filesystem::path& url) { return isSidecarPath(url.string()); }
bool isSidecarPath(const std::string& path) {
    std::lock_guard lock(sidecarMutex());
    return sidecars().count(extensionOf(path)) != 0;
}

std::map<std::string, FileAttributeValue> getFileAttributes(const std::filesystem::path& url) {
    std::map<std::string, FileAttributeValue> attributes;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(url, ec);
    auto values = ec ? std::nullopt
                     : Core::readResourceValues(url, {Core::URLResourceKey::fileSize,
                                                      Core::URLResourceKey::contentModificationDate,
                                                      Core::URLResourceKey::creationDate});
    if (ec || !values || status.type() == std::filesystem::file_type::not_found) {
        auto log = catalogKitLogger();
        log->logMessage(Platform::LogLevel::error, "Could not get file attributes at " + url.string());
        log->logMessage(Platform::LogLevel::error, ec ? ec.message() : std::string("No such file or directory"));
        return attributes;
    }
    if (values->fileSize)
        attributes["NSFileSize"].integer = values->fileSize;
    if (values->contentModificationDate)
        attributes["NSFileModificationDate"].date = values->contentModificationDate;
    if (values->creationDate)
        attributes["NSFileCreationDate"].date = values->creationDate;
    attributes["NSFileType"].text = std::filesystem::is_directory(status) ? "NSFileTypeDirectory"
                                    : std::filesystem::is_symlink(status) ? "NSFileTypeSymbolicLink"
                                    : std::filesystem::is_regular_file(status) ? "NSFileTypeRegular"
                                                                               : "NSFileTypeUnknown";
    attributes["NSFilePosixPermissions"].integer = static_cast<std::int64_t>(status.permissions()) & 07777;
    return attributes;
}

std::optional<std::filesystem::path> existingDirectory(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec))
        return std::nullopt;
    return std::filesystem::path(path);
}

std::uint64_t fnv1a64(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::vector<std::uint8_t> sha256Digest(const std::filesystem::path& url) {
    std::ifstream in(url, std::ios::binary);
    if (!in)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "cannot open " + url.string());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    std::vector<char> chunk(16384);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
        EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(in.gcount()));
    std::vector<std::uint8_t> digest(32);
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    digest.resize(length);
    return digest;
}

std::vector<std::string> hexByteStrings(const Platform::Data& data) {
    std::vector<std::string> out;
    char buffer[3];
    for (auto byte : data) {
        std::snprintf(buffer, sizeof buffer, "%02hhx", byte);
        out.emplace_back(buffer);
    }
    return out;
}

std::string sha256Hex(const std::filesystem::path& url) {
    std::string text;
    for (const auto& piece : hexByteStrings(sha256Digest(url)))
        text += piece;
    return text;
}

namespace {

// A small text scanner: white space is skipped before each item.
struct Scanner {
    const std::string& text;
    std::size_t at = 0;
    void skip() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
    }
    std::optional<std::uint64_t> integer() {
        skip();
        std::size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        if (end == at)
            return std::nullopt;
        const auto value = std::stoull(text.substr(at, end - at));
        at = end;
        return value;
    }
    bool literal(char c) {
        skip();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // Characters allowed in URL paths.
    std::optional<std::string> pathRun() {
        skip();
        static const std::string allowed = "-._~!$&'()*+,;=:@/";
        std::size_t end = at;
        while (end < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[end])) || allowed.find(text[end]) != std::string::npos))
            ++end;
        if (end == at)
            return std::nullopt;
        auto run = text.substr(at, end - at);
        at = end;
        return run;
    }
};

} // namespace

std::optional<SemanticVersion> parseLooseVersion(const std::string& text) {
    Scanner scanner{text};
    const auto major = scanner.integer();
    if (!major)
        return std::nullopt;
    std::uint64_t minor = 0, patch = 0;
    std::optional<std::string> preRelease;
    bool chain = scanner.literal('.');
    if (chain) {
        if (auto value = scanner.integer())
            minor = *value;
        else
            chain = false;
    }
    chain = chain && scanner.literal('.');
    if (chain) {
        if (auto value = scanner.integer())
            patch = *value;
        scanner.literal('.');
        scanner.literal('-');
        preRelease = scanner.pathRun();
    }
    if (scanner.literal('-'))
        if (auto run = scanner.pathRun())
            preRelease = run;
    return SemanticVersion{*major, minor, patch, preRelease, std::nullopt};
}

namespace VideoXMPFields {
#define QUILLO_VIDEO_FIELD(name, key)                                                                        \
    std::optional<std::string> name(const TavikXMPKit::XMPFile& xmp) { return xmp.value(std::string(key)); }
QUILLO_VIDEO_FIELD(cameraLabel, "xmpDM:cameraLabel")
QUILLO_VIDEO_FIELD(tapeName, "xmpDM:tapeName")
QUILLO_VIDEO_FIELD(scene, "xmpDM:scene")
QUILLO_VIDEO_FIELD(shotName, "xmpDM:shotName")
QUILLO_VIDEO_FIELD(shotNumber, "xmpDM:shotNumber")
QUILLO_VIDEO_FIELD(takeNumber, "xmpDM:takeNumber")
QUILLO_VIDEO_FIELD(shotLocation, "xmpDM:shotLocation")
QUILLO_VIDEO_FIELD(artist, "xmpDM:artist")
QUILLO_VIDEO_FIELD(director, "xmpDM:director")
QUILLO_VIDEO_FIELD(directorPhotography, "xmpDM:directorPhotography")
QUILLO_VIDEO_FIELD(cameraAngle, "xmpDM:cameraAngle")
QUILLO_VIDEO_FIELD(cameraMove, "xmpDM:cameraMove")
QUILLO_VIDEO_FIELD(genre, "xmpDM:genre")
QUILLO_VIDEO_FIELD(comment, "xmpDM:comment")
QUILLO_VIDEO_FIELD(engineer, "xmpDM:engineer")
QUILLO_VIDEO_FIELD(projectName, "xmpDM:projectName")
#undef QUILLO_VIDEO_FIELD
std::optional<bool> good(const TavikXMPKit::XMPFile& xmp) {
    const auto value = xmp.value(std::string("xmpDM:good"));
    if (!value)
        return std::nullopt;
    return MetaUtilities::lowercased(*value) == "true";
}
} // namespace VideoXMPFields

bool updateMetadataDate(TavikXMPKit::XMPFile& in, const TavikXMPKit::XMPFile* comparedTo, Platform::Date date) {
    std::shared_ptr<TavikXMPKit::XMPFile> empty;
    if (!comparedTo) {
        const std::string skeleton = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                     "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>";
        empty = TavikXMPKit::XMPFile::make(Platform::Data(skeleton.begin(), skeleton.end()));
        comparedTo = empty.get();
    }
    if (in.serialized(true) == comparedTo->serialized(true))
        return false;
    const auto zone = Platform::TimeZone::current();
    const int offset = zone.secondsFromGMT(date);
    const auto local = Platform::localDateTime(date, zone);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.year, local.month, local.day,
                  local.hour, local.minute, local.second, offset < 0 ? '-' : '+', std::abs(offset) / 3600,
                  (std::abs(offset) % 3600) / 60);
    try {
        in.setValue(text, "xmp:MetadataDate");
        return true;
    } catch (const TavikXMPKit::XMPFile::Errors&) {
        return false;
    }
}

std::optional<Text2ImageMeta::IAToolBox> Text2ImageMeta::toolFromRawValue(const std::string& rawValue) {
    for (auto tool : {IAToolBox::MidJourney, IAToolBox::DallE, IAToolBox::StableDiffusion})
        if (Text2ImageMeta::rawValue(tool) == rawValue)
            return tool;
    return std::nullopt;
}

std::string Text2ImageMeta::rawValue(IAToolBox tool) {
    switch (tool) {
    case IAToolBox::MidJourney: return "Mid journey";
    case IAToolBox::DallE: return "Dall-E";
    case IAToolBox::StableDiffusion: return "Stable Diffusion";
    }
    return "";
}

} // namespace CatalogKit
