#include "Persistence/Models/App/CaptureDate/CaptureDateWriteThrough.h"

#include <algorithm>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Representation/RepresentationDates.h"
#include "Platform/Foundation/TimeZone.h"

namespace Persistence::CaptureDateWriteThrough {

using CorePersistence::arguments;
using CorePersistence::Database;
using CorePersistence::DatabaseValue;
using CorePersistence::Row;

namespace {

std::optional<Platform::Date> readableDate(const DatabaseValue& v) {
    if (v.isNull())
        return std::nullopt;
    try {
        return CorePersistence::fromDatabaseValue<Platform::Date>(v);
    } catch (const CorePersistence::RowDecodingError&) {
        return std::nullopt;
    }
}

std::optional<CaptureDateValue> valueOf(const Row& row, std::size_t first) {
    auto date = readableDate(row.value(first));
    if (!date)
        return std::nullopt;
    return CaptureDateValue{*date, row.get<std::optional<std::int64_t>>(first + 1),
                            row.get<std::optional<std::string>>(first + 2)};
}

// Years past 9999 have no stored date form.
std::optional<Platform::Date> storableDate(const std::optional<CaptureDateValue>& value) {
    if (!value)
        return std::nullopt;
    if (Platform::localDateTime(value->date, Platform::TimeZone::current()).year > 9999)
        return std::nullopt;
    return value->date;
}

} // namespace

std::optional<CaptureDateValue> storedValue(Database& db, const std::string& internalUuid) {
    auto row = db.fetchOne("SELECT captureDate, captureDateOffset, captureDateTimeZoneID FROM representation "
                           "WHERE internalUuid = ? LIMIT 1",
                           arguments(internalUuid));
    if (!row)
        return std::nullopt;
    return valueOf(*row, 0);
}

std::map<std::string, CaptureDateValue> storedValues(Database& db, const std::vector<std::string>& internalUuids) {
    std::map<std::string, CaptureDateValue> values;
    if (internalUuids.empty())
        return values;
    // In chunks that stay below the statement's parameter limit.
    for (std::size_t start = 0; start < internalUuids.size(); start += 500) {
        std::string marks;
        CorePersistence::StatementArguments args;
        for (std::size_t i = start; i < std::min(internalUuids.size(), start + 500); ++i) {
            marks += marks.empty() ? "?" : ", ?";
            args.push_back(CorePersistence::toDatabaseValue(internalUuids[i]));
        }
        db.forEachRow("SELECT internalUuid, captureDate, captureDateOffset, captureDateTimeZoneID FROM "
                      "representation WHERE internalUuid IN (" +
                          marks + ")",
                      args, [&](const Row& row) {
                          auto uuid = row.get<std::optional<std::string>>(std::size_t(0));
                          if (!uuid)
                              return;
                          if (auto value = valueOf(row, 1))
                              values[*uuid] = *value;
                      });
    }
    return values;
}

std::optional<std::int64_t> write(const std::optional<CaptureDateValue>& value, Database& db,
                                  const std::string& internalUuid) {
    auto row = db.fetchOne("SELECT id, metadataId, sourceId FROM representation WHERE internalUuid = ? LIMIT 1",
                           arguments(internalUuid));
    if (!row)
        return std::nullopt;
    auto id = row->get<std::optional<std::int64_t>>(std::size_t(0));
    if (!id)
        return std::nullopt;
    auto metadataId = row->get<std::optional<std::int64_t>>(std::size_t(1));
    auto sourceId = row->get<std::optional<std::int64_t>>(std::size_t(2));

    const auto date = storableDate(value);
    const auto offset = value ? value->offset : std::nullopt;
    const auto zone = value ? value->timeZoneID : std::nullopt;
    db.execute("UPDATE representation SET captureDate = ?, captureDateOffset = ?, captureDateTimeZoneID = ? "
               "WHERE id = ?",
               arguments(date, offset, zone, *id));
    if (metadataId)
        db.execute("UPDATE exif SET originalDate = ?, originalDateOffset = ? WHERE metadataId = ?",
                   arguments(date, offset, *metadataId));
    if (date) {
        auto dates = RepresentationDates::make(*date, sourceId, *id);
        CorePersistence::save(db, dates);
    } else {
        db.execute("DELETE FROM representationDates WHERE representationId = ?", arguments(*id));
    }
    return id;
}

std::optional<std::int64_t> writeInTransaction(const std::optional<CaptureDateValue>& value, Database& db,
                                               const std::string& internalUuid) {
    std::optional<std::int64_t> id;
    db.inSavepoint([&] { id = write(value, db, internalUuid); });
    return id;
}

} // namespace Persistence::CaptureDateWriteThrough
