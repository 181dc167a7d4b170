#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

// One ingested catalog, folder or cloud account of the user (table "source").
class Source {
public:
    using SourceType = Persistence::SourceType;
    using SourceStatus = Persistence::SourceStatus;
    using SourceIngestionStatus = Persistence::SourceIngestionStatus;
    using SourceSubType = Persistence::SourceSubType;

    // The document held in `info`.
    struct SourceUserInfo {
        std::optional<std::string> legacyUUID;
        std::optional<bool> pendingInternalUUID;
        std::optional<std::string> faceKeywordsRoot;
        friend bool operator==(const SourceUserInfo&, const SourceUserInfo&) = default;
    };

    std::optional<std::int64_t> id;
    std::string name;
    SourceStatus status = SourceStatus::inactive;
    // The catalog's location as URL text.
    std::string url;
    std::optional<Platform::Data> urlBookmarkData;
    SourceType type = SourceType::Unknown;
    std::optional<Platform::Date> lastIngestionDate;
    SourceIngestionStatus lastIngestionStatus = SourceIngestionStatus::pristine;
    std::optional<std::string> lastIngestionFingerprint;
    std::optional<std::int64_t> volumeId;
    std::optional<bool> isDemo = false;
    SourceSubType sourceSubType = SourceSubType::UserSource;
    std::optional<std::string> customName;

    // For decoding; every text empty.
    Source() = default;
    // A new source for a catalog location (see the implementation).
    Source(SourceStatus status, const std::string& url, std::optional<std::int64_t> volumeId);

    const std::string& internalUuid() const { return internalUuid_; }
    const std::string& externalId() const { return externalId_; }
    const std::optional<std::string>& info() const { return info_; }
    // Not stored: the legacy identifier of `info`, kept from the last info
    // that decoded.
    const std::optional<std::string>& legacyUUID() const { return legacyUUID_; }
    // For file-system, Google Photos and iMovie sources the two identifiers
    // stay equal.
    void setInternalUuid(std::string value);
    void setExternalId(std::string value);
    void setInfo(std::optional<std::string> value);
    void setInfo(const SourceUserInfo& value);

    const std::string& displayName() const { return customName ? *customName : name; }
    std::optional<SourceUserInfo> userInfo() const;
    bool hasCompletedIngestion() const {
        return lastIngestionDate && lastIngestionStatus == SourceIngestionStatus::finished;
    }
    // The session database of a Capture One session, else `url`.
    std::string resolvedCatalogURL() const;
    // The name-based identifier of a text within this source.
    std::string stableIdentifier(const std::string& text) const;
    bool isCloudSource() const { return SourceTypes::isCloud(type); }

    static constexpr const char* databaseTableName = "source";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* type = "type";
        static constexpr const char* url = "url";
        static constexpr const char* name = "name";
        static constexpr const char* urlBookmarkData = "urlBookmarkData";
        static constexpr const char* status = "status";
        static constexpr const char* volumeId = "volumeId";
        static constexpr const char* internalUuid = "internalUuid";
        static constexpr const char* externalId = "externalId";
        static constexpr const char* sourceSubType = "sourceSubType";
        static constexpr const char* customName = "customName";
        static constexpr const char* info = "info";
        static const std::array<const char*, 12>& all();
        static std::optional<std::string> named(std::string_view name);
    };
    // The 16 coding keys, in order.
    static const std::array<const char*, 16>& codingKeys();
    static auto databaseColumns() {
        using CorePersistence::column;
        using S = Source;
        return std::tuple{column("id", &S::id),
                          column("name", &S::name),
                          column("externalId", &S::externalId_),
                          column("internalUuid", &S::internalUuid_),
                          column("status", &S::status),
                          column("url", &S::url),
                          column("type", &S::type),
                          column("lastIngestionDate", &S::lastIngestionDate),
                          column("lastIngestionStatus", &S::lastIngestionStatus),
                          column("lastIngestionFingerprint", &S::lastIngestionFingerprint),
                          column("volumeId", &S::volumeId),
                          column("urlBookmarkData", &S::urlBookmarkData),
                          column("isDemo", &S::isDemo),
                          column("sourceSubType", &S::sourceSubType),
                          column("info", &S::info_),
                          column("customName", &S::customName)};
    }

    struct Associations {
        static const Association& masters();
        static const Association& nodes();
        static const Association& keywords();
        static const Association& faces();
        static const Association& volume();
        static const Association& representations();
        static const Association& sourceFileSystemFolders();
        static const Association& fileSystemFolders();
        static const Association& finderFiles();
    };

    // Saved sources are equal by id. An unsaved source equals only itself
    // (and its copies): two different unsaved sources never compare equal.
    friend bool operator==(const Source& a, const Source& b) {
        if (a.id || b.id)
            return a.id == b.id;
        return a.internalUuid_ == b.internalUuid_;
    }
    const std::string& entityUuid() const { return internalUuid_; }

    // The platform's bookmark data of a URL; throws when it refuses (nothing
    // at that path). Replaceable for tests.
    static std::function<Platform::Data(const std::string& url)>& bookmarkMaker();

private:
    friend void from_json(const Platform::JSON& j, Source& s);

    std::string internalUuid_;
    std::string externalId_;
    std::optional<std::string> info_;
    std::optional<std::string> legacyUUID_;

    bool keepsIdentifiersEqual() const;
};

// The 16 coded keys, unset optionals left out; never "legacyUUID".
void to_json(Platform::JSON& j, const Source& s);
void from_json(const Platform::JSON& j, Source& s);
void to_json(Platform::JSON& j, const Source::SourceUserInfo& info);
void from_json(const Platform::JSON& j, Source::SourceUserInfo& info);

} // namespace Persistence

template <> struct std::hash<Persistence::Source> {
    std::size_t operator()(const Persistence::Source& s) const noexcept {
        return s.id ? std::hash<std::int64_t>()(*s.id) : std::hash<std::string>()(s.internalUuid());
    }
};
