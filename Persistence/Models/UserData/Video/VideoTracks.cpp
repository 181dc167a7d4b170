#include "Persistence/Models/UserData/Video/VideoTracks.h"

#include <stdexcept>

#include "CorePersistence/Database/Database.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

using CorePersistence::Row;
using Platform::JSON;

namespace {
std::string stableMarkerUuid(const std::string& master, std::int64_t value, std::int32_t timescale) {
    return master + "-" + std::to_string(value) + "-" + std::to_string(timescale);
}

std::string stableOrRandom(const std::optional<std::string>& stored) {
    return stored ? *stored : Platform::UUID().uuidString();
}

template <typename T> std::optional<T> optionalKey(const JSON& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    return it->get<T>();
}
} // namespace

VideoMarker::VideoMarker(std::optional<std::int64_t> id, std::string internalUuid,
                         std::string masterInternalUuid, std::optional<std::string> title,
                         std::optional<std::string> description, std::int64_t timecodeValue,
                         std::int32_t timescale, std::optional<std::string> color)
    : id(id), internalUuid(std::move(internalUuid)),
      stableUuid(stableMarkerUuid(masterInternalUuid, timecodeValue, timescale)),
      masterInternalUuid(std::move(masterInternalUuid)), title(std::move(title)),
      description(std::move(description)), timecodeValue(timecodeValue), timescale(timescale),
      color(std::move(color)) {}

VideoMarker VideoMarker::decode(const Row& row) {
    VideoMarker m;
    m.id = row.get<std::optional<std::int64_t>>("id");
    m.internalUuid = row.get<std::string>("internalUuid");
    m.stableUuid = stableOrRandom(row.get<std::optional<std::string>>("stableUuid"));
    m.masterInternalUuid = row.get<std::string>("masterInternalUuid");
    m.title = row.get<std::optional<std::string>>("title");
    m.description = row.get<std::optional<std::string>>("description");
    m.timecodeValue = row.get<std::int64_t>("timecodeValue");
    m.timescale = row.get<std::int32_t>("timescale");
    m.color = row.get<std::optional<std::string>>("color");
    return m;
}

std::optional<VideoSequence::SequenceType> sequenceTypeFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<VideoSequence::SequenceType>(raw);
}

VideoSequence::InvalidRange::InvalidRange(std::int64_t durationValue)
    : QuilloError("A sub-clip must last: duration " + std::to_string(durationValue)),
      durationValue_(durationValue) {}

VideoSequence::VideoSequence(std::optional<std::int64_t> id, std::string internalUuid,
                             std::string masterInternalUuid, std::optional<std::string> title,
                             std::optional<std::string> description, std::int64_t startValue,
                             std::int64_t durationValue, std::int32_t timescale, SequenceType type,
                             std::optional<std::string> color)
    : id(id), internalUuid(std::move(internalUuid)),
      stableUuid(masterInternalUuid + "-" + std::to_string(startValue) + "-" + std::to_string(durationValue) +
                 "-" + std::to_string(timescale)),
      masterInternalUuid(std::move(masterInternalUuid)), title(std::move(title)),
      description(std::move(description)), startValue(startValue), durationValue(durationValue),
      timescale(timescale), type(type), color(std::move(color)) {}

VideoSequence VideoSequence::decode(const Row& row) {
    VideoSequence s;
    s.id = row.get<std::optional<std::int64_t>>("id");
    s.internalUuid = row.get<std::string>("internalUuid");
    s.stableUuid = stableOrRandom(row.get<std::optional<std::string>>("stableUuid"));
    s.masterInternalUuid = row.get<std::string>("masterInternalUuid");
    s.title = row.get<std::optional<std::string>>("title");
    s.description = row.get<std::optional<std::string>>("description");
    s.startValue = row.get<std::int64_t>("startValue");
    s.durationValue = row.get<std::int64_t>("durationValue");
    s.timescale = row.get<std::int32_t>("timescale");
    s.type = row.get<SequenceType>("type");
    s.color = row.get<std::optional<std::string>>("color");
    return s;
}

std::int64_t VideoSequence::endValue() const {
    std::int64_t end = 0;
    if (__builtin_add_overflow(startValue, durationValue, &end))
        throw std::overflow_error("the end of the sequence " + internalUuid + " leaves 64 bits");
    return end;
}

void VideoSequence::checkRange() const {
    if (type == SequenceType::SubClip && durationValue <= 0)
        throw InvalidRange(durationValue);
}

void to_json(JSON& j, const VideoMarker& m) {
    j = JSON::object();
    Platform::encodeIfPresent(j, "id", m.id);
    j["internalUuid"] = m.internalUuid;
    j["stableUuid"] = m.stableUuid;
    j["masterInternalUuid"] = m.masterInternalUuid;
    Platform::encodeIfPresent(j, "title", m.title);
    Platform::encodeIfPresent(j, "description", m.description);
    j["timecodeValue"] = m.timecodeValue;
    j["timescale"] = m.timescale;
    Platform::encodeIfPresent(j, "color", m.color);
}

void from_json(const JSON& j, VideoMarker& m) {
    m.id = optionalKey<std::int64_t>(j, "id");
    m.internalUuid = j.at("internalUuid").get<std::string>();
    m.stableUuid = stableOrRandom(optionalKey<std::string>(j, "stableUuid"));
    m.masterInternalUuid = j.at("masterInternalUuid").get<std::string>();
    m.title = optionalKey<std::string>(j, "title");
    m.description = optionalKey<std::string>(j, "description");
    m.timecodeValue = j.at("timecodeValue").get<std::int64_t>();
    m.timescale = j.at("timescale").get<std::int32_t>();
    m.color = optionalKey<std::string>(j, "color");
}

void to_json(JSON& j, const VideoSequence& s) {
    j = JSON::object();
    Platform::encodeIfPresent(j, "id", s.id);
    j["internalUuid"] = s.internalUuid;
    j["stableUuid"] = s.stableUuid;
    j["masterInternalUuid"] = s.masterInternalUuid;
    Platform::encodeIfPresent(j, "title", s.title);
    Platform::encodeIfPresent(j, "description", s.description);
    j["startValue"] = s.startValue;
    j["durationValue"] = s.durationValue;
    j["timescale"] = s.timescale;
    j["type"] = static_cast<std::int64_t>(s.type);
    Platform::encodeIfPresent(j, "color", s.color);
}

void from_json(const JSON& j, VideoSequence& s) {
    s.id = optionalKey<std::int64_t>(j, "id");
    s.internalUuid = j.at("internalUuid").get<std::string>();
    s.stableUuid = stableOrRandom(optionalKey<std::string>(j, "stableUuid"));
    s.masterInternalUuid = j.at("masterInternalUuid").get<std::string>();
    s.title = optionalKey<std::string>(j, "title");
    s.description = optionalKey<std::string>(j, "description");
    s.startValue = j.at("startValue").get<std::int64_t>();
    s.durationValue = j.at("durationValue").get<std::int64_t>();
    s.timescale = j.at("timescale").get<std::int32_t>();
    auto type = sequenceTypeFromRaw(j.at("type").get<std::int64_t>());
    if (!type)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted, "no sequence type");
    s.type = *type;
    s.color = optionalKey<std::string>(j, "color");
}

VideoTracksIdentityError::VideoTracksIdentityError(Code code, std::string uuid)
    : QuilloError((code == Code::sequenceIdentityConflict ? "sequenceIdentityConflict: "
                                                          : "markerIdentityConflict: ") +
                  uuid),
      code_(code), uuid_(std::move(uuid)) {}

namespace {
void checkIdentity(CorePersistence::Database& db, const char* table, const std::string& uuid,
                   const std::optional<std::int64_t>& id, VideoTracksIdentityError::Code code) {
    auto row = db.fetchOne(std::string("SELECT \"id\" FROM ") + CorePersistence::quoteIdentifier(table) +
                               " WHERE \"internalUuid\" = ? LIMIT 1",
                           CorePersistence::arguments(uuid));
    if (!row)
        return;
    if (row->get<std::optional<std::int64_t>>(std::size_t(0)) != id)
        throw VideoTracksIdentityError(code, uuid);
}
} // namespace

void VideoTracksIdentityGuard::check(const VideoSequence& sequence, CorePersistence::Database& db) {
    checkIdentity(db, VideoSequence::databaseTableName, sequence.internalUuid, sequence.id,
                  VideoTracksIdentityError::Code::sequenceIdentityConflict);
}

void VideoTracksIdentityGuard::check(const VideoMarker& marker, CorePersistence::Database& db) {
    checkIdentity(db, VideoMarker::databaseTableName, marker.internalUuid, marker.id,
                  VideoTracksIdentityError::Code::markerIdentityConflict);
}

} // namespace Persistence
