#include "Persistence/Models/App/Source/Source.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "Core/FileIdentity/FileIdentity.h"
#include "CorePersistence/CorePersistenceModule.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

namespace {

// The last path component without its extension.
std::string nameOf(const std::string& url) {
    std::string path;
    if (auto p = FileURL::path(url))
        path = p->string();
    else
        path = url;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    auto last = std::filesystem::path(path).filename();
    return last.stem().string();
}

Platform::Data defaultBookmark(const std::string& url) {
    auto path = FileURL::path(url);
    std::error_code ec;
    if (!path || !std::filesystem::exists(*path, ec))
        throw std::runtime_error("The file \"" + (path ? path->string() : url) + "\" does not exist.");
    return Platform::dataFromString(path->string());
}

} // namespace

std::function<Platform::Data(const std::string&)>& Source::bookmarkMaker() {
    static std::function<Platform::Data(const std::string&)> maker = defaultBookmark;
    return maker;
}

Source::Source(SourceStatus status, const std::string& url, std::optional<std::int64_t> volumeId)
    : name(nameOf(url)), status(status), url(FileURL::resolvingSymlinks(url)), volumeId(volumeId) {
    const std::string uuid = Platform::UUID().uuidString();
    internalUuid_ = uuid;
    externalId_ = uuid;
    try {
        urlBookmarkData = bookmarkMaker()(this->url);
    } catch (const std::exception& e) {
        auto path = FileURL::path(this->url);
        CorePersistence::logger()->logMessage(Platform::LogLevel::debug,
                                              "Could not create bookmark data at " +
                                                  (path ? path->string() : this->url) + ", continue.");
        CorePersistence::logger()->logMessage(Platform::LogLevel::error, std::string("[Source] ") + e.what());
    }
}

bool Source::keepsIdentifiersEqual() const {
    return type == SourceType::Finder || type == SourceType::GooglePhotos || type == SourceType::iMovie;
}

void Source::setInternalUuid(std::string value) {
    internalUuid_ = std::move(value);
    if (keepsIdentifiersEqual())
        externalId_ = internalUuid_;
}

void Source::setExternalId(std::string value) {
    externalId_ = std::move(value);
    if (keepsIdentifiersEqual())
        internalUuid_ = externalId_;
}

void Source::setInfo(std::optional<std::string> value) {
    info_ = std::move(value);
    if (auto decoded = userInfo())
        legacyUUID_ = decoded->legacyUUID;
}

void Source::setInfo(const SourceUserInfo& value) {
    setInfo(Platform::JSON(value).dump());
}

std::optional<Source::SourceUserInfo> Source::userInfo() const {
    if (!info_)
        return std::nullopt;
    try {
        return Platform::decodeJSON<SourceUserInfo>(*info_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string Source::resolvedCatalogURL() const {
    if (type != SourceType::CaptureOneSession)
        return url;
    auto path = FileURL::path(url);
    if (!path)
        return url;
    if (path->extension() == ".cosessiondb")
        return url;
    std::error_code ec;
    std::vector<std::filesystem::path> candidates;
    for (std::filesystem::directory_iterator it(*path, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".cosessiondb")
            candidates.push_back(it->path());
    if (candidates.empty())
        return url;
    // Listing order is the file system's; the first name wins, whatever it is.
    std::sort(candidates.begin(), candidates.end());
    return FileURL::text(candidates.front());
}

std::string Source::stableIdentifier(const std::string& text) const {
    return Core::FileIdentity::sha256Identifier(legacyUUID_ ? *legacyUUID_ : internalUuid_, text);
}

const std::array<const char*, 12>& Source::Columns::all() {
    static const std::array<const char*, 12> columns{id,     type,     url,       name,          urlBookmarkData,
                                                     status, volumeId, internalUuid, externalId, sourceSubType,
                                                     customName, info};
    return columns;
}

std::optional<std::string> Source::Columns::named(std::string_view name) {
    for (const char* c : all())
        if (name == c)
            return std::string(c);
    return std::nullopt;
}

const std::array<const char*, 16>& Source::codingKeys() {
    static const std::array<const char*, 16> keys = [] {
        std::array<const char*, 16> k{};
        std::size_t i = 0;
        CorePersistence::detail::forEachColumn(databaseColumns(), [&](const auto& c) { k[i++] = c.name; });
        return k;
    }();
    return keys;
}

#define QUILLO_ASSOCIATION(name, ...)                                                                        \
    const Association& Source::Associations::name() {                                                        \
        static const Association association = __VA_ARGS__;                                                 \
        return association;                                                                                  \
    }

QUILLO_ASSOCIATION(masters, Association::hasMany("masters", "master", "sourceId"))
QUILLO_ASSOCIATION(nodes, Association::hasMany("nodes", "node", "sourceId"))
QUILLO_ASSOCIATION(keywords, Association::hasMany("keywords", "keyword", "sourceId"))
QUILLO_ASSOCIATION(faces, Association::hasMany("faces", "face", "sourceId"))
QUILLO_ASSOCIATION(volume, Association::belongsTo("volume", "volume", "volumeId"))
QUILLO_ASSOCIATION(representations, Association::hasMany("representations", "representation", "sourceId"))
QUILLO_ASSOCIATION(sourceFileSystemFolders,
                   Association::hasMany("sourceFileSystemFolders", "sourceFileSystemFolder", "sourceId"))
QUILLO_ASSOCIATION(fileSystemFolders, Association::hasMany("fileSystemFolders", "fileSystemFolder", "sourceId"))
QUILLO_ASSOCIATION(finderFiles,
                   Association::hasMany("finderFiles", "finderFile", "catalogIntegrityUuid", "internalUuid"))

#undef QUILLO_ASSOCIATION

namespace {

template <typename E, std::optional<E> (*FromRaw)(std::int64_t)> E rawKey(const Platform::JSON& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null())
        throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound, std::string("missing key ") + key);
    auto e = FromRaw(j.at(key).get<std::int64_t>());
    if (!e)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      std::string("unknown value for ") + key);
    return *e;
}

template <typename T> T requiredKey(const Platform::JSON& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null())
        throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound, std::string("missing key ") + key);
    return j.at(key).get<T>();
}

} // namespace

void to_json(Platform::JSON& j, const Source& s) {
    j = Platform::JSON::object();
    Platform::encodeIfPresent(j, "id", s.id);
    j["name"] = s.name;
    j["externalId"] = s.externalId();
    j["internalUuid"] = s.internalUuid();
    j["status"] = static_cast<std::int64_t>(s.status);
    j["url"] = s.url;
    j["type"] = static_cast<std::int64_t>(s.type);
    Platform::encodeIfPresent(j, "lastIngestionDate", s.lastIngestionDate);
    j["lastIngestionStatus"] = static_cast<std::int64_t>(s.lastIngestionStatus);
    Platform::encodeIfPresent(j, "lastIngestionFingerprint", s.lastIngestionFingerprint);
    Platform::encodeIfPresent(j, "volumeId", s.volumeId);
    if (s.urlBookmarkData)
        j["urlBookmarkData"] = Platform::base64Encoded(*s.urlBookmarkData);
    Platform::encodeIfPresent(j, "isDemo", s.isDemo);
    j["sourceSubType"] = static_cast<std::int64_t>(s.sourceSubType);
    Platform::encodeIfPresent(j, "info", s.info());
    Platform::encodeIfPresent(j, "customName", s.customName);
}

void from_json(const Platform::JSON& j, Source& s) {
    Source d;
    d.id = Platform::decodeIfPresent<std::int64_t>(j, "id");
    d.name = requiredKey<std::string>(j, "name");
    d.status = rawKey<SourceStatus, SourceStatuses::fromRawValue>(j, "status");
    d.url = requiredKey<std::string>(j, "url");
    d.type = rawKey<SourceType, SourceTypes::fromRawValue>(j, "type");
    // Raw assignment: a decoded source keeps both identifiers as stored.
    d.externalId_ = requiredKey<std::string>(j, "externalId");
    d.internalUuid_ = requiredKey<std::string>(j, "internalUuid");
    d.lastIngestionDate = Platform::decodeIfPresent<Platform::Date>(j, "lastIngestionDate");
    d.lastIngestionStatus = rawKey<SourceIngestionStatus, SourceIngestionStatuses::fromRawValue>(j, "lastIngestionStatus");
    d.lastIngestionFingerprint = Platform::decodeIfPresent<std::string>(j, "lastIngestionFingerprint");
    d.volumeId = Platform::decodeIfPresent<std::int64_t>(j, "volumeId");
    if (auto bookmark = Platform::decodeIfPresent<std::string>(j, "urlBookmarkData")) {
        try {
            d.urlBookmarkData = Platform::base64Decoded(*bookmark);
        } catch (const Platform::QuilloError&) {
            throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted, "urlBookmarkData");
        }
    }
    d.isDemo = Platform::decodeIfPresent<bool>(j, "isDemo");
    d.sourceSubType = rawKey<SourceSubType, SourceSubTypes::fromRawValue>(j, "sourceSubType");
    d.info_ = Platform::decodeIfPresent<std::string>(j, "info");
    d.customName = Platform::decodeIfPresent<std::string>(j, "customName");
    s = std::move(d);
}

void to_json(Platform::JSON& j, const Source::SourceUserInfo& info) {
    j = Platform::JSON::object();
    Platform::encodeIfPresent(j, "legacyUUID", info.legacyUUID);
    Platform::encodeIfPresent(j, "pendingInternalUUID", info.pendingInternalUUID);
    Platform::encodeIfPresent(j, "faceKeywordsRoot", info.faceKeywordsRoot);
}

void from_json(const Platform::JSON& j, Source::SourceUserInfo& info) {
    if (!j.is_object())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch, "source info is not an object");
    info.legacyUUID = Platform::decodeIfPresent<std::string>(j, "legacyUUID");
    info.pendingInternalUUID = Platform::decodeIfPresent<bool>(j, "pendingInternalUUID");
    info.faceKeywordsRoot = Platform::decodeIfPresent<std::string>(j, "faceKeywordsRoot");
}

} // namespace Persistence
