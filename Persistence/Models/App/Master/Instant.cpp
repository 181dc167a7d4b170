#include "Persistence/Models/App/Master/Instant.h"

#include "Persistence/Models/App/Master/Master.h"

namespace Persistence {

std::optional<Instant::Status> Instant::statusFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<Status>(raw);
}

void updateInstant(CorePersistence::Database& db, const Instant& instant) {
    std::vector<std::string> columns{Instant::Columns::status};
    if (instant.posterUuid)
        columns.emplace_back(Instant::Columns::posterUuid);
    CorePersistence::update(db, instant, columns);
}

void to_json(Platform::JSON& j, const Instant& instant) {
    j = Platform::JSON::object();
    if (instant.id)
        j["id"] = *instant.id;
    j["status"] = static_cast<std::int64_t>(instant.status);
    if (instant.posterUuid)
        j["posterUuid"] = *instant.posterUuid;
}

void from_json(const Platform::JSON& j, Instant& instant) {
    instant.id = j.contains("id") && !j.at("id").is_null() ? std::optional(j.at("id").get<std::int64_t>())
                                                           : std::nullopt;
    auto status = Instant::statusFromRaw(j.at("status").get<std::int64_t>());
    if (!status)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      "invalid value for key status");
    instant.status = *status;
    instant.posterUuid = j.contains("posterUuid") && !j.at("posterUuid").is_null()
                             ? std::optional(j.at("posterUuid").get<std::string>())
                             : std::nullopt;
}

const Association& Instant::Associations::poster() {
    static const Association a =
        Association::belongsTo("representation", "representation", "posterUuid", "internalUuid");
    return a;
}

const Association& Instant::Associations::masters() {
    static const Association a = Association::hasMany("masters", "master", "instantId");
    return a;
}

const Association& Instant::Associations::representations() {
    static const Association a =
        Association::through("representations", masters(), Master::Associations::representations());
    return a;
}

} // namespace Persistence
