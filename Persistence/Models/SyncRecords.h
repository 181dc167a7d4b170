#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

using CorePersistence::column;

// The last failure to write the annotations of one representation back
// (catalog table "annotationSyncFailure").
struct AnnotationSyncFailure {
    std::optional<std::int64_t> id;
    std::string representationInternalUuid;
    std::string sourceInternalUuid;
    std::optional<std::string> path;
    std::string reason;
    std::optional<std::string> kind;
    std::int64_t attemptCount = 1;
    Platform::Date firstFailureDate{};
    Platform::Date lastAttemptDate{};
    std::optional<Platform::Date> fileModificationDate;
    std::optional<std::string> writerIdentity;

    static constexpr const char* databaseTableName = "annotationSyncFailure";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* representationInternalUuid = "representationInternalUuid";
        static constexpr const char* sourceInternalUuid = "sourceInternalUuid";
        static constexpr const char* path = "path";
        static constexpr const char* reason = "reason";
        static constexpr const char* kind = "kind";
        static constexpr const char* attemptCount = "attemptCount";
        static constexpr const char* firstFailureDate = "firstFailureDate";
        static constexpr const char* lastAttemptDate = "lastAttemptDate";
        static constexpr const char* fileModificationDate = "fileModificationDate";
        static constexpr const char* writerIdentity = "writerIdentity";
    };
    static auto databaseColumns() {
        using F = AnnotationSyncFailure;
        return std::tuple{column(Columns::id, &F::id),
                          column(Columns::representationInternalUuid, &F::representationInternalUuid),
                          column(Columns::sourceInternalUuid, &F::sourceInternalUuid),
                          column(Columns::path, &F::path),
                          column(Columns::reason, &F::reason),
                          column(Columns::kind, &F::kind),
                          column(Columns::attemptCount, &F::attemptCount),
                          column(Columns::firstFailureDate, &F::firstFailureDate),
                          column(Columns::lastAttemptDate, &F::lastAttemptDate),
                          column(Columns::fileModificationDate, &F::fileModificationDate),
                          column(Columns::writerIdentity, &F::writerIdentity)};
    }
    bool operator==(const AnnotationSyncFailure&) const = default;
};

// A write announced before changing a catalog or file (user-data table "zelmo_expected_write").
struct AnnouncedWrite {
    // Stored as "path", "lr" and "ap".
    enum class KeyKind { path, lightroomIdGlobal, photosLocalIdentifier };
    static std::string toString(KeyKind kind);
    static std::optional<KeyKind> keyKindFromString(std::string_view text);
    static const std::array<KeyKind, 3>& allKeyKinds();

    // A path with "." and ".." resolved, in Unicode canonical composition.
    static std::string normalizedPathKey(std::string_view path);
    // An Apple Photos identifier without "ap:" and without what follows its first "/".
    static std::string normalizedPhotosKey(std::string_view identifier);

    std::optional<std::int64_t> id;
    KeyKind keyKind = KeyKind::path;
    std::string key;
    std::optional<Platform::Date> fileModificationDate;
    std::optional<std::int64_t> fileSize;
    Platform::Date writtenAt{};
    std::optional<std::int64_t> sequence;
    Platform::Date expiresAt{};
    std::optional<Platform::Date> appliedAt;

    static constexpr const char* databaseTableName = "zelmo_expected_write";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* keyKind = "key_kind";
        static constexpr const char* key = "key";
        static constexpr const char* fileModificationDate = "mtime";
        static constexpr const char* fileSize = "size";
        static constexpr const char* writtenAt = "written_at";
        static constexpr const char* sequence = "seq";
        static constexpr const char* expiresAt = "expires_at";
        static constexpr const char* appliedAt = "applied_at";
    };
    static auto databaseColumns() {
        using W = AnnouncedWrite;
        return std::tuple{column(Columns::id, &W::id),
                          column(Columns::keyKind, &W::keyKind),
                          column(Columns::key, &W::key),
                          column(Columns::fileModificationDate, &W::fileModificationDate),
                          column(Columns::fileSize, &W::fileSize),
                          column(Columns::writtenAt, &W::writtenAt),
                          column(Columns::sequence, &W::sequence),
                          column(Columns::expiresAt, &W::expiresAt),
                          column(Columns::appliedAt, &W::appliedAt)};
    }
    bool operator==(const AnnouncedWrite&) const = default;
    std::size_t hash() const;
    void didInsert(std::int64_t rowID) { id = rowID; }
};

} // namespace Persistence

namespace CorePersistence {
template <> struct DatabaseValueConvertible<Persistence::AnnouncedWrite::KeyKind> {
    using K = Persistence::AnnouncedWrite::KeyKind;
    static DatabaseValue toDatabaseValue(K k) {
        return DatabaseValue(DatabaseValue::Storage(Persistence::AnnouncedWrite::toString(k)));
    }
    static K fromDatabaseValue(const DatabaseValue& v) {
        auto k = Persistence::AnnouncedWrite::keyKindFromString(
            DatabaseValueConvertible<std::string>::fromDatabaseValue(v));
        if (!k)
            throwConversionError(v, "key kind");
        return *k;
    }
};
} // namespace CorePersistence
