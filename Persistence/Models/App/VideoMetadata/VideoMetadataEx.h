#pragma once

// The stored metadata of one video clip (table "videoMetadataEx"), one row
// per metadata record: slate and crew, the video and audio streams, the
// timecode, the camera LUT and raw settings, and the summary movie's length.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Persistence/Models/App/Metadata/CatalogEnums.h"
#include "Persistence/Models/App/Metadata/Metadata.h"
#include "Persistence/Models/App/VideoMetadata/ClipVideoMetadata.h"
#include "Persistence/Models/App/VideoMetadata/Timecode.h"

namespace Persistence {

struct VideoMetadataEx {
    std::optional<std::int64_t> id;
    std::string externalId;
    VideoStreamType streamType = VideoStreamType::Unknown;
    std::optional<std::string> clipName;
    std::optional<std::string> clipNumber;
    std::optional<std::string> environment;
    std::optional<std::string> dayNight;
    std::optional<std::string> reelName;
    std::optional<std::string> episode;
    std::optional<std::string> scene;
    std::optional<std::string> take;
    std::optional<std::string> shot;
    std::optional<bool> goodTake;
    std::optional<std::string> artist;
    std::optional<std::string> director;
    std::optional<std::string> directorOfPhotography;
    std::optional<std::string> cinematographer;
    std::optional<std::string> production;
    std::optional<std::string> productionCompany;
    std::optional<std::string> cameraID;
    std::optional<std::string> cameraNumber;
    std::optional<std::string> cameraAngle;
    std::optional<std::string> cameraMove;
    std::optional<std::string> userInfo1;
    std::optional<std::string> userInfo2;
    std::optional<std::string> userInfo3;
    std::optional<Platform::Date> captureDate;
    std::optional<std::string> captureDateTimeZoneID;
    std::optional<std::string> videoCodec;
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<std::int64_t> rotation;
    std::optional<std::string> videoHandlerName;
    std::optional<std::string> videoRawQuality;
    bool hasAudio = false;
    std::optional<std::string> audioCodec;
    std::optional<double> sampleRate;
    std::optional<std::int64_t> channelCount;
    std::optional<std::string> audioHandlerName;
    std::optional<std::int64_t> durationValue;
    std::optional<std::int64_t> timescale;
    std::optional<std::int64_t> frames;
    std::optional<std::string> videoFramerate;
    std::optional<std::int64_t> timecodeStartValue;
    std::optional<std::int64_t> timecodeEndValue;
    std::optional<std::int64_t> timecodeTimescale;
    std::optional<std::string> timecodeFramerate;
    std::optional<std::string> timecodeStartStr;
    std::optional<std::string> timecodeEndStr;
    std::optional<std::string> timecodeHandlerName;
    std::optional<std::string> lutMode;
    std::optional<std::string> lutName;
    std::optional<std::string> asa;
    std::optional<std::string> sensorFps;
    std::optional<std::string> whitepoint;
    std::optional<std::string> tint;
    std::optional<std::int64_t> summaryDurationValue;
    std::optional<std::int64_t> summaryTimescale;
    std::optional<std::int64_t> summaryFrameCount;
    std::optional<std::int64_t> metadataId;

    // A new random external id, stream type Unknown, no audio, nothing else.
    VideoMetadataEx();
    // None without clip metadata. The capture date is stored as the wall
    // clock of the clip's zone (the process's zone when the clip names
    // none), like every capture date of the catalog.
    static std::optional<VideoMetadataEx> make(const std::optional<VideoMetadata>& videoMetadata);

    static constexpr const char* databaseTableName = "videoMetadataEx";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* externalId = "externalId";
        static constexpr const char* streamType = "streamType";
        static constexpr const char* clipName = "clipName";
        static constexpr const char* clipNumber = "clipNumber";
        static constexpr const char* environment = "environment";
        static constexpr const char* dayNight = "dayNight";
        static constexpr const char* reelName = "reelName";
        static constexpr const char* episode = "episode";
        static constexpr const char* scene = "scene";
        static constexpr const char* take = "take";
        static constexpr const char* shot = "shot";
        static constexpr const char* goodTake = "goodTake";
        static constexpr const char* artist = "artist";
        static constexpr const char* director = "director";
        static constexpr const char* directorOfPhotography = "directorOfPhotography";
        static constexpr const char* cinematographer = "cinematographer";
        static constexpr const char* production = "production";
        static constexpr const char* productionCompany = "productionCompany";
        static constexpr const char* cameraID = "cameraID";
        static constexpr const char* cameraNumber = "cameraNumber";
        static constexpr const char* cameraAngle = "cameraAngle";
        static constexpr const char* cameraMove = "cameraMove";
        static constexpr const char* userInfo1 = "userInfo1";
        static constexpr const char* userInfo2 = "userInfo2";
        static constexpr const char* userInfo3 = "userInfo3";
        static constexpr const char* captureDate = "captureDate";
        static constexpr const char* captureDateTimeZoneID = "captureDateTimeZoneID";
        static constexpr const char* videoCodec = "videoCodec";
        static constexpr const char* pixelWidth = "pixelWidth";
        static constexpr const char* pixelHeight = "pixelHeight";
        static constexpr const char* rotation = "rotation";
        static constexpr const char* videoHandlerName = "videoHandlerName";
        static constexpr const char* videoRawQuality = "videoRawQuality";
        static constexpr const char* hasAudio = "hasAudio";
        static constexpr const char* audioCodec = "audioCodec";
        static constexpr const char* sampleRate = "sampleRate";
        static constexpr const char* channelCount = "channelCount";
        static constexpr const char* audioHandlerName = "audioHandlerName";
        static constexpr const char* durationValue = "durationValue";
        static constexpr const char* timescale = "timescale";
        static constexpr const char* frames = "frames";
        static constexpr const char* videoFramerate = "videoFramerate";
        static constexpr const char* timecodeStartValue = "timecodeStartValue";
        static constexpr const char* timecodeEndValue = "timecodeEndValue";
        static constexpr const char* timecodeTimescale = "timecodeTimescale";
        static constexpr const char* timecodeFramerate = "timecodeFramerate";
        static constexpr const char* timecodeStartStr = "timecodeStartStr";
        static constexpr const char* timecodeEndStr = "timecodeEndStr";
        static constexpr const char* timecodeHandlerName = "timecodeHandlerName";
        static constexpr const char* lutMode = "lutMode";
        static constexpr const char* lutName = "lutName";
        static constexpr const char* asa = "asa";
        static constexpr const char* sensorFps = "sensorFps";
        static constexpr const char* whitepoint = "whitepoint";
        static constexpr const char* tint = "tint";
        static constexpr const char* summaryDurationValue = "summaryDurationValue";
        static constexpr const char* summaryTimescale = "summaryTimescale";
        static constexpr const char* summaryFrameCount = "summaryFrameCount";
        static constexpr const char* metadataId = "metadataId";
    };
    // The column enumeration's cases, in their order.
    static const std::array<const char*, 60>& allColumns();
    static auto databaseColumns() {
        using CorePersistence::column;
        using V = VideoMetadataEx;
        return std::tuple{
                          column(Columns::id, &V::id),
                          column(Columns::externalId, &V::externalId),
                          column(Columns::streamType, &V::streamType),
                          column(Columns::clipName, &V::clipName),
                          column(Columns::clipNumber, &V::clipNumber),
                          column(Columns::environment, &V::environment),
                          column(Columns::dayNight, &V::dayNight),
                          column(Columns::reelName, &V::reelName),
                          column(Columns::episode, &V::episode),
                          column(Columns::scene, &V::scene),
                          column(Columns::take, &V::take),
                          column(Columns::shot, &V::shot),
                          column(Columns::goodTake, &V::goodTake),
                          column(Columns::artist, &V::artist),
                          column(Columns::director, &V::director),
                          column(Columns::directorOfPhotography, &V::directorOfPhotography),
                          column(Columns::cinematographer, &V::cinematographer),
                          column(Columns::production, &V::production),
                          column(Columns::productionCompany, &V::productionCompany),
                          column(Columns::cameraID, &V::cameraID),
                          column(Columns::cameraNumber, &V::cameraNumber),
                          column(Columns::cameraAngle, &V::cameraAngle),
                          column(Columns::cameraMove, &V::cameraMove),
                          column(Columns::userInfo1, &V::userInfo1),
                          column(Columns::userInfo2, &V::userInfo2),
                          column(Columns::userInfo3, &V::userInfo3),
                          column(Columns::captureDate, &V::captureDate),
                          column(Columns::captureDateTimeZoneID, &V::captureDateTimeZoneID),
                          column(Columns::videoCodec, &V::videoCodec),
                          column(Columns::pixelWidth, &V::pixelWidth),
                          column(Columns::pixelHeight, &V::pixelHeight),
                          column(Columns::rotation, &V::rotation),
                          column(Columns::videoHandlerName, &V::videoHandlerName),
                          column(Columns::videoRawQuality, &V::videoRawQuality),
                          column(Columns::hasAudio, &V::hasAudio),
                          column(Columns::audioCodec, &V::audioCodec),
                          column(Columns::sampleRate, &V::sampleRate),
                          column(Columns::channelCount, &V::channelCount),
                          column(Columns::audioHandlerName, &V::audioHandlerName),
                          column(Columns::durationValue, &V::durationValue),
                          column(Columns::timescale, &V::timescale),
                          column(Columns::frames, &V::frames),
                          column(Columns::videoFramerate, &V::videoFramerate),
                          column(Columns::timecodeStartValue, &V::timecodeStartValue),
                          column(Columns::timecodeEndValue, &V::timecodeEndValue),
                          column(Columns::timecodeTimescale, &V::timecodeTimescale),
                          column(Columns::timecodeFramerate, &V::timecodeFramerate),
                          column(Columns::timecodeStartStr, &V::timecodeStartStr),
                          column(Columns::timecodeEndStr, &V::timecodeEndStr),
                          column(Columns::timecodeHandlerName, &V::timecodeHandlerName),
                          column(Columns::lutMode, &V::lutMode),
                          column(Columns::lutName, &V::lutName),
                          column(Columns::asa, &V::asa),
                          column(Columns::sensorFps, &V::sensorFps),
                          column(Columns::whitepoint, &V::whitepoint),
                          column(Columns::tint, &V::tint),
                          column(Columns::summaryDurationValue, &V::summaryDurationValue),
                          column(Columns::summaryTimescale, &V::summaryTimescale),
                          column(Columns::summaryFrameCount, &V::summaryFrameCount),
                          column(Columns::metadataId, &V::metadataId)};
    }

    friend bool operator==(const VideoMetadataEx&, const VideoMetadataEx&) = default;

    struct Associations {
        // To the metadata record by metadataId, and through it to the
        // representation whose metadataId is that record's id.
        static const Association& metadata();
        static const Association& representation();
    };

    // The metadata record the clip's row belongs to.
    std::optional<Metadata> metadata(CorePersistence::Database& db) const;
    // The rows reached from the representation with that internal uuid, through its metadata record.
    static std::vector<VideoMetadataEx> fetchForRepresentation(CorePersistence::Database& db,
                                                               const std::string& representationInternalUuid);
    // Saves the record of its metadata record: the row that metadata record
    // already has is updated (the record takes its id), else one is inserted.
    static void saveForMetadata(CorePersistence::Database& db, VideoMetadataEx& record);

    // Display values, computed from the stored fields on each request.
    std::optional<Timecode> storedStartTimecode() const;
    Timecode effectiveStartTimecode() const;
    Timecode effectiveEndTimecode() const;
    // The stored wall clock as "yyyy-MM-dd | HH:mm".
    std::optional<std::string> captureDateText() const;
    std::string videoCodecText() const;
    std::string audioCodecText() const;
    std::string dimensionsText() const;
    std::string frameRateText() const;
    std::string sampleRateText() const;
    std::string channelCountText() const;
    std::optional<std::string> environmentSymbolName() const;
    std::optional<std::string> dayNightSymbolName() const;
};

// The integer code of each video container type, both ways.
std::int64_t code(VideoType type);
std::optional<VideoType> videoTypeFromCode(std::int64_t code);

void to_json(nlohmann::json& j, const VideoMetadataEx& v);
void from_json(const nlohmann::json& j, VideoMetadataEx& v);
void to_json(nlohmann::json& j, VideoStreamType t);
void from_json(const nlohmann::json& j, VideoStreamType& t);

} // namespace Persistence

template <>
struct CorePersistence::DatabaseValueConvertible<Persistence::VideoStreamType>
    : CorePersistence::CheckedIntegerEnumConvertible<Persistence::VideoStreamType,
                                                     Persistence::videoStreamTypeFromCode> {};

// Agrees with equality over all fields: equal records share these.
template <> struct std::hash<Persistence::VideoMetadataEx> {
    std::size_t operator()(const Persistence::VideoMetadataEx& v) const noexcept {
        return std::hash<std::string>()(v.externalId) ^ (v.id ? std::hash<std::int64_t>()(*v.id) << 1 : 0);
    }
};
