#pragma once

// Markers (points in time) and sequences (ranges) of videos, in the
// user-data tables "videoMarker" and "videoSequence", keyed to their video
// by the master's internal uuid.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Metadata/CatalogEnums.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/QuilloError.h"

namespace CorePersistence {
class Database;
}

namespace Persistence {

// A media time: value / timescale seconds.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    friend bool operator==(const MediaTime&, const MediaTime&) = default;
};

struct VideoMarker {
    std::optional<std::int64_t> id;
    std::string internalUuid;
    std::string stableUuid;
    std::string masterInternalUuid;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::int64_t timecodeValue = 0;
    std::int32_t timescale = 0;
    std::optional<std::string> color;

    static constexpr const char* databaseTableName = "videoMarker";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* internalUuid = "internalUuid";
        static constexpr const char* stableUuid = "stableUuid";
        static constexpr const char* masterInternalUuid = "masterInternalUuid";
        static constexpr const char* title = "title";
        static constexpr const char* description = "description";
        static constexpr const char* timecodeValue = "timecodeValue";
        static constexpr const char* timescale = "timescale";
        static constexpr const char* color = "color";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using M = VideoMarker;
        return std::tuple{column(Columns::id, &M::id),
                          column(Columns::internalUuid, &M::internalUuid),
                          column(Columns::stableUuid, &M::stableUuid),
                          column(Columns::masterInternalUuid, &M::masterInternalUuid),
                          column(Columns::title, &M::title),
                          column(Columns::description, &M::description),
                          column(Columns::timecodeValue, &M::timecodeValue),
                          column(Columns::timescale, &M::timescale),
                          column(Columns::color, &M::color)};
    }
    // By name; a row without stableUuid gets a new random one.
    static VideoMarker decode(const CorePersistence::Row& row);

    VideoMarker() = default;
    // Derives stableUuid from the master and the position.
    VideoMarker(std::optional<std::int64_t> id, std::string internalUuid, std::string masterInternalUuid,
                std::optional<std::string> title, std::optional<std::string> description,
                std::int64_t timecodeValue, std::int32_t timescale, std::optional<std::string> color);

    MediaTime time() const { return {timecodeValue, timescale}; }
    const std::string& entityUuid() const { return internalUuid; }
    friend bool operator==(const VideoMarker& a, const VideoMarker& b) {
        return a.internalUuid == b.internalUuid;
    }
};

struct VideoSequence {
    enum class SequenceType { SubClip = 0, Video = 1, Image = 2, Marker = 3 };

    // A SubClip that is refused for its length.
    class InvalidRange : public Platform::QuilloError {
    public:
        enum class Code { notPositive };
        explicit InvalidRange(std::int64_t durationValue);
        Code code() const { return Code::notPositive; }
        std::int64_t durationValue() const { return durationValue_; }

    private:
        std::int64_t durationValue_;
    };

    std::optional<std::int64_t> id;
    std::string internalUuid;
    std::string stableUuid;
    std::string masterInternalUuid;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::int64_t startValue = 0;
    std::int64_t durationValue = 0;
    std::int32_t timescale = 0;
    SequenceType type = SequenceType::SubClip;
    std::optional<std::string> color;

    static constexpr const char* databaseTableName = "videoSequence";
    // endValue names a column for queries; the record never writes it.
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* internalUuid = "internalUuid";
        static constexpr const char* stableUuid = "stableUuid";
        static constexpr const char* masterInternalUuid = "masterInternalUuid";
        static constexpr const char* title = "title";
        static constexpr const char* description = "description";
        static constexpr const char* startValue = "startValue";
        static constexpr const char* endValue = "endValue";
        static constexpr const char* durationValue = "durationValue";
        static constexpr const char* timescale = "timescale";
        static constexpr const char* type = "type";
        static constexpr const char* color = "color";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using S = VideoSequence;
        return std::tuple{column(Columns::id, &S::id),
                          column(Columns::internalUuid, &S::internalUuid),
                          column(Columns::stableUuid, &S::stableUuid),
                          column(Columns::masterInternalUuid, &S::masterInternalUuid),
                          column(Columns::title, &S::title),
                          column(Columns::description, &S::description),
                          column(Columns::startValue, &S::startValue),
                          column(Columns::durationValue, &S::durationValue),
                          column(Columns::timescale, &S::timescale),
                          column(Columns::type, &S::type),
                          column(Columns::color, &S::color)};
    }
    static VideoSequence decode(const CorePersistence::Row& row);

    VideoSequence() = default;
    VideoSequence(std::optional<std::int64_t> id, std::string internalUuid, std::string masterInternalUuid,
                  std::optional<std::string> title, std::optional<std::string> description,
                  std::int64_t startValue, std::int64_t durationValue, std::int32_t timescale,
                  SequenceType type, std::optional<std::string> color);

    // Throws std::overflow_error when the sum leaves 64 bits.
    std::int64_t endValue() const;
    MediaTime start() const { return {startValue, timescale}; }
    MediaTime end() const { return {endValue(), timescale}; }
    MediaTime duration() const { return {durationValue, timescale}; }
    MediaTime tick() const { return {1, timescale}; }
    const std::string& entityUuid() const { return internalUuid; }

    // Throws InvalidRange for a SubClip that does not last.
    void checkRange() const;

    // The timing and labels the bin views show.
    struct Timing {
        std::int64_t startValue = 0;
        std::int64_t durationValue = 0;
        std::int32_t timescale = 0;
        SequenceType type = SequenceType::SubClip;
        std::optional<std::string> title;
        std::optional<std::string> description;
        friend bool operator==(const Timing&, const Timing&) = default;
    };
    Timing timing() const { return {startValue, durationValue, timescale, type, title, description}; }

    friend bool operator==(const VideoSequence& a, const VideoSequence& b) {
        return a.internalUuid == b.internalUuid;
    }
};

std::optional<VideoSequence::SequenceType> sequenceTypeFromRaw(std::int64_t raw);

// Keyed forms: title, description, color and id only when present.
void to_json(Platform::JSON& j, const VideoMarker& marker);
void from_json(const Platform::JSON& j, VideoMarker& marker);
void to_json(Platform::JSON& j, const VideoSequence& sequence);
void from_json(const Platform::JSON& j, VideoSequence& sequence);

class VideoTracksIdentityError : public Platform::QuilloError {
public:
    enum class Code { sequenceIdentityConflict, markerIdentityConflict };
    VideoTracksIdentityError(Code code, std::string uuid);
    Code code() const { return code_; }
    const std::string& uuid() const { return uuid_; }

private:
    Code code_;
    std::string uuid_;
};

// Refuses a record whose uuid is stored under another row id (or under any
// row, for a record without id). Run it in the transaction of the write.
namespace VideoTracksIdentityGuard {
void check(const VideoSequence& sequence, CorePersistence::Database& db);
void check(const VideoMarker& marker, CorePersistence::Database& db);
} // namespace VideoTracksIdentityGuard

} // namespace Persistence

template <>
struct CorePersistence::DatabaseValueConvertible<Persistence::VideoSequence::SequenceType>
    : CorePersistence::CheckedIntegerEnumConvertible<Persistence::VideoSequence::SequenceType,
                                                     Persistence::sequenceTypeFromRaw> {};

template <> struct std::hash<Persistence::VideoSequence> {
    std::size_t operator()(const Persistence::VideoSequence& s) const noexcept {
        return std::hash<std::string>()(s.internalUuid);
    }
};
template <> struct std::hash<Persistence::VideoMarker> {
    std::size_t operator()(const Persistence::VideoMarker& m) const noexcept {
        return std::hash<std::string>()(m.internalUuid);
    }
};
