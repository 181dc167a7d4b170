#include "Persistence/Models/App/VideoMetadata/VideoMetadataEx.h"

#include <cmath>
#include <limits>

#include "Persistence/Models/App/KeyedCoding.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

using CorePersistence::arguments;
using CorePersistence::Database;

VideoMetadataEx::VideoMetadataEx() : externalId(Platform::UUID().uuidString()) {}

const std::array<const char*, 60>& VideoMetadataEx::allColumns() {
    static const std::array<const char*, 60> columns = {
        "id",
        "externalId",
        "streamType",
        "clipName",
        "clipNumber",
        "environment",
        "dayNight",
        "reelName",
        "episode",
        "scene",
        "take",
        "shot",
        "goodTake",
        "artist",
        "director",
        "cinematographer",
        "directorOfPhotography",
        "production",
        "productionCompany",
        "cameraID",
        "cameraNumber",
        "cameraAngle",
        "cameraMove",
        "userInfo1",
        "userInfo2",
        "userInfo3",
        "captureDate",
        "captureDateTimeZoneID",
        "videoCodec",
        "pixelWidth",
        "pixelHeight",
        "rotation",
        "videoHandlerName",
        "videoRawQuality",
        "hasAudio",
        "audioCodec",
        "sampleRate",
        "channelCount",
        "audioHandlerName",
        "durationValue",
        "timescale",
        "frames",
        "videoFramerate",
        "timecodeStartValue",
        "timecodeEndValue",
        "timecodeTimescale",
        "timecodeFramerate",
        "timecodeStartStr",
        "timecodeEndStr",
        "timecodeHandlerName",
        "lutMode",
        "lutName",
        "asa",
        "sensorFps",
        "whitepoint",
        "tint",
        "metadataId",
        "summaryDurationValue",
        "summaryTimescale",
        "summaryFrameCount"};
    return columns;
}

namespace {

std::optional<std::int64_t> wholeNumber(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value) || std::floor(*value) != *value)
        return std::nullopt;
    // 2^63 is the first double beyond the 64-bit range.
    if (*value < -9223372036854775808.0 || *value >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// Capture dates of the catalog are wall clocks: the local clock of the
// capture place held as if it were UTC.
Platform::Date wallClock(Platform::Date instant, const Platform::TimeZone& zone) {
    return instant + std::chrono::seconds(zone.secondsFromGMT(instant));
}

} // namespace

std::optional<VideoMetadataEx> VideoMetadataEx::make(const std::optional<VideoMetadata>& videoMetadata) {
    if (!videoMetadata)
        return std::nullopt;
    const VideoMetadata& clip = *videoMetadata;
    VideoMetadataEx v;
    v.streamType = clip.streamType;
    v.clipName = clip.clipName;
    v.clipNumber = clip.clipNumber;
    v.environment = clip.environment;
    v.dayNight = clip.dayNight;
    v.reelName = clip.reelName;
    v.episode = clip.episode;
    v.scene = clip.scene;
    v.take = clip.take;
    v.shot = clip.shot;
    v.goodTake = clip.goodTake;
    v.artist = clip.artist;
    v.director = clip.director;
    v.directorOfPhotography = clip.directorOfPhotography;
    v.cinematographer = clip.cinematographer;
    v.production = clip.production;
    v.productionCompany = clip.productionCompany;
    v.cameraID = clip.cameraID;
    v.cameraNumber = clip.cameraNumber;
    v.cameraAngle = clip.cameraAngle;
    v.cameraMove = clip.cameraMove;
    v.userInfo1 = clip.userInfo1;
    v.userInfo2 = clip.userInfo2;
    v.userInfo3 = clip.userInfo3;
    if (clip.captureDate)
        v.captureDate = wallClock(*clip.captureDate, clip.captureDateTimeZone.value_or(Platform::TimeZone::current()));
    v.hasAudio = clip.hasAudio;
    v.videoCodec = clip.videoCodec;
    v.videoHandlerName = clip.videoHandlerName;
    v.videoRawQuality = clip.videoRawQuality;
    v.audioCodec = clip.audioCodec;
    v.audioHandlerName = clip.audioHandlerName;
    v.lutMode = clip.lutMode;

    v.sampleRate = clip.audioSampleRate;
    v.channelCount = clip.audioChannelCount;
    if (clip.frameCount && *clip.frameCount <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        v.frames = static_cast<std::int64_t>(*clip.frameCount);
    v.timecodeHandlerName = clip.timecodeDataHandlerName;

    if (clip.captureDateTimeZone)
        v.captureDateTimeZoneID = clip.captureDateTimeZone->identifier();
    v.pixelWidth = wholeNumber(clip.pixelWidth);
    v.pixelHeight = wholeNumber(clip.pixelHeight);
    if (clip.rotation)
        v.rotation = Core::Rotation90s::rawValue(*clip.rotation);

    if (clip.duration) {
        if (clip.duration->kind != MediaTime::Kind::numeric) {
            v.durationValue = 0;
            v.timescale = 1;
        } else {
            v.durationValue = clip.duration->value;
            v.timescale = clip.duration->timescale;
        }
    }

    const auto playback = clip.makeStartTimecode();
    std::optional<std::string> fallbackRate;
    if (playback)
        fallbackRate = playback->frameRate.text();
    v.videoFramerate = clip.videoFramerate ? std::optional<std::string>(clip.videoFramerate->text()) : fallbackRate;
    v.timecodeFramerate =
        clip.timecodeFrameRate ? std::optional<std::string>(clip.timecodeFrameRate->text()) : fallbackRate;

    if (clip.startTimecode) {
        if (auto start = clip.startTimecode->elapsed()) {
            v.timecodeStartValue = start->numerator;
            v.timecodeTimescale = start->denominator;
        }
        v.timecodeStartStr = clip.startTimecode->text();
    }
    if (auto end = clip.endTimecode()) {
        if (auto elapsed = end->elapsed()) {
            if (!v.timecodeTimescale || elapsed->denominator == *v.timecodeTimescale) {
                v.timecodeEndValue = elapsed->numerator;
            } else {
                const double rescaled = std::trunc(double(elapsed->numerator) / double(elapsed->denominator) *
                                                   double(*v.timecodeTimescale));
                if (std::isfinite(rescaled) && rescaled >= -9223372036854775808.0 && rescaled < 9223372036854775808.0)
                    v.timecodeEndValue = static_cast<std::int64_t>(rescaled);
            }
        }
        v.timecodeEndStr = end->text();
    }
    if (clip.lut)
        v.lutName = clip.lut->descriptionText();
    return v;
}

std::optional<Metadata> VideoMetadataEx::metadata(Database& db) const {
    if (!metadataId)
        return std::nullopt;
    return CorePersistence::fetchOne<Metadata>(db, *metadataId);
}

const Association& VideoMetadataEx::Associations::metadata() {
    static const Association association = Association::belongsTo("metadata", "metadata", "metadataId");
    return association;
}

const Association& VideoMetadataEx::Associations::representation() {
    static const Association association = Association::through(
        "representation", metadata(), Association::hasOne("representation", "representation", "metadataId"));
    return association;
}

std::vector<VideoMetadataEx> VideoMetadataEx::fetchForRepresentation(Database& db,
                                                                     const std::string& representationInternalUuid) {
    return CorePersistence::fetchAllSQL<VideoMetadataEx>(
        db,
        "SELECT \"videoMetadataEx\".* FROM \"videoMetadataEx\"" +
            Associations::representation().joinSQL("videoMetadataEx", true) +
            " WHERE \"representation\".\"internalUuid\" = ? ORDER BY \"videoMetadataEx\".\"id\"",
        arguments(representationInternalUuid));
}

void VideoMetadataEx::saveForMetadata(Database& db, VideoMetadataEx& record) {
    if (record.metadataId) {
        record.id = db.fetchValue<std::int64_t>("SELECT \"id\" FROM \"videoMetadataEx\" WHERE \"metadataId\" = ? "
                                                "ORDER BY \"id\" LIMIT 1",
                                                arguments(*record.metadataId));
    }
    CorePersistence::save(db, record);
}

std::int64_t code(VideoType type) {
    switch (type) {
    case VideoType::MOV:
        return 0;
    case VideoType::MP4:
        return 1;
    case VideoType::MPEG:
        return 2;
    case VideoType::MKV:
        return 3;
    case VideoType::MTS:
        return 4;
    case VideoType::HEVC:
        return 5;
    case VideoType::DV:
        return 6;
    case VideoType::MXF:
        return 7;
    case VideoType::AVI:
        return 8;
    case VideoType::RAW:
        return 9;
    case VideoType::Unknown:
        return 99;
    }
    return 99;
}

std::optional<VideoType> videoTypeFromCode(std::int64_t c) {
    for (auto t : {VideoType::MOV, VideoType::MP4, VideoType::MPEG, VideoType::MKV, VideoType::AVI, VideoType::MTS,
                   VideoType::HEVC, VideoType::DV, VideoType::MXF, VideoType::RAW, VideoType::Unknown})
        if (code(t) == c)
            return t;
    return std::nullopt;
}

void to_json(nlohmann::json& j, VideoStreamType t) {
    j = static_cast<std::int64_t>(t);
}

void from_json(const nlohmann::json& j, VideoStreamType& t) {
    auto type = j.is_number_integer() ? videoStreamTypeFromCode(j.get<std::int64_t>()) : std::nullopt;
    if (!type)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      "video stream type: unknown code " + j.dump());
    t = *type;
}

void to_json(nlohmann::json& j, const VideoMetadataEx& v) {
    j = keyedJSON(v);
}

void from_json(const nlohmann::json& j, VideoMetadataEx& v) {
    v = fromKeyedJSON<VideoMetadataEx>(j);
}

} // namespace Persistence
