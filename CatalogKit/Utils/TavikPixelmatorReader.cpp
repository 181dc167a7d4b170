#include "CatalogKit/Utils/TavikPixelmatorReader.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/UTF8.h"
#include "CatalogKit/Utils/ZipArchiveReader.h"
#include "CorePersistence/Database/Database.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "Platform/Folders/Folders.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/UUID.h"

namespace CatalogKit {
namespace fs = std::filesystem;

namespace {

bool copyOut(const std::string& document, const fs::path& destination) {
    std::error_code ec;
    if (fs::is_directory(document, ec))
        return fs::copy_file(fs::path(document) / "metadata.info", destination, ec) && !ec;
    auto archive = ZipArchiveReader::open(document);
    if (!archive || !archive->contains("metadata.info"))
        return false;
    try {
        std::ofstream out(destination, std::ios::binary | std::ios::trunc);
        archive->read("metadata.info", TavikPixelmatorReader::maximumDatabaseSize,
                      [&](const char* bytes, std::size_t count) {
                          out.write(bytes, static_cast<std::streamsize>(count));
                      });
        out.flush();
        return static_cast<bool>(out);
    } catch (const ZipEntryError&) {
        return false;
    }
}

// The blob of one row of document_info, read from a connection of its own.
std::optional<Platform::Data> documentInfo(const fs::path& database, const std::string& sql) {
    CorePersistence::Configuration configuration;
    configuration.readonly = true;
    configuration.foreignKeysEnabled = false;
    CorePersistence::DatabaseQueue queue(database.string(), configuration);
    auto value = queue.read([&](CorePersistence::Database& db) -> std::optional<Platform::Data> {
        auto row = db.fetchOne(sql);
        if (!row || row->count() == 0)
            return std::nullopt;
        const auto* blob = row->value(0).blob();
        return blob ? std::optional<Platform::Data>(*blob) : std::nullopt;
    });
    queue.close();
    return value;
}

bool isStrictBase64(const std::string& text) {
    if (text.size() % 4 != 0)
        return false;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/';
        if (c == '=') {
            ++padding;
            continue;
        }
        if (!alphabet || padding > 0)
            return false;
    }
    return padding <= 2;
}

std::string textOf(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null() || value.is_object() || value.is_array())
        return {};
    return value.dump();
}

} // namespace

std::optional<TavikPixelmatorReader::MySize> TavikPixelmatorReader::MySize::decode(const std::string& bytes) {
    if (bytes.size() < 28)
        return std::nullopt;
    auto little = [&](std::size_t offset, std::size_t count) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value |= std::uint64_t(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
        return value;
    };
    return MySize{little(0, 8), static_cast<std::uint32_t>(little(8, 4)), little(12, 8), little(20, 8)};
}

TavikPixelmatorReader::TavikPixelmatorReader(std::string pxfilePath, std::string dbName,
                                             fs::path destinationURL)
    : pxfilePath_(std::move(pxfilePath)), dbName_(std::move(dbName)),
      destinationURL_(std::move(destinationURL)) {}

TavikPixelmatorReader::TavikPixelmatorReader(TavikPixelmatorReader&& other) noexcept
    : pxfilePath_(std::move(other.pxfilePath_)), dbName_(std::move(other.dbName_)),
      destinationURL_(std::move(other.destinationURL_)) {
    other.destinationURL_.clear();
}

TavikPixelmatorReader::~TavikPixelmatorReader() {
    if (destinationURL_.empty())
        return;
    std::error_code ec;
    fs::remove(destinationURL_, ec);
}

std::optional<TavikPixelmatorReader> TavikPixelmatorReader::make(const std::string& pxfilePath) {
    return make(pxfilePath, Platform::BaseFolders().privateCacheFolder());
}

std::optional<TavikPixelmatorReader> TavikPixelmatorReader::make(const std::string& pxfilePath,
                                                                 const fs::path& temporaryFolder) {
    auto dbName = Platform::UUID().uuidString() + ".db";
    TavikPixelmatorReader reader(pxfilePath, dbName, temporaryFolder / dbName);
    if (!copyOut(pxfilePath, reader.destinationURL_))
        return std::nullopt; // the reader's end removes what was written
    return reader;
}

std::optional<std::string> TavikPixelmatorReader::getXmp() const {
    try {
        auto blob =
            documentInfo(destinationURL_, "SELECT value from document_info where key = 'metadata-data'");
        if (!blob)
            return std::nullopt;
        const std::string text(blob->begin(), blob->end());
        if (!isValidUTF8(text))
            return std::nullopt;
        const auto json = nlohmann::json::parse(text, nullptr, false);
        const nlohmann::json* node = json.is_discarded() ? nullptr : &json;
        for (const char* key : {"versionSpecificInfo", "imageMetadata", "versionSpecificInfo", "xmpData"}) {
            if (!node || !node->is_object() || !node->contains(key)) {
                node = nullptr;
                break;
            }
            node = &node->at(key);
        }
        const auto encoded = node ? textOf(*node) : std::string();
        if (!isStrictBase64(encoded))
            return std::nullopt;
        const auto bytes = Platform::base64Decoded(encoded);
        std::string xmp(bytes.begin(), bytes.end());
        if (!isValidUTF8(xmp))
            return std::nullopt;
        return xmp;
    } catch (const std::exception& error) {
        catalogKitLogger()->severe("Extracting xmp failed with error:{}", error.what());
        return std::nullopt;
    }
}

std::optional<TavikPixelmatorReader::Size> TavikPixelmatorReader::getSize() const {
    try {
        auto blob = documentInfo(destinationURL_, "SELECT value from document_info where key = 'size'");
        if (!blob)
            return std::nullopt;
        auto size = MySize::decode(std::string(blob->begin(), blob->end()));
        if (!size)
            throw std::runtime_error("dataCorrupted: the size record needs 28 bytes, found " +
                                     std::to_string(blob->size()));
        return Size{static_cast<double>(size->width), static_cast<double>(size->height)};
    } catch (const std::exception& error) {
        catalogKitLogger()->severe("Extracting size failed with error:{}", error.what());
        return std::nullopt;
    }
}

} // namespace CatalogKit
