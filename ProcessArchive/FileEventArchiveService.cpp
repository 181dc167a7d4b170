#include "ProcessArchive/FileEventArchiveService.h"

namespace ProcessArchive {

void FileEventArchiveService::archive(const std::string& absoluteFilePath, const std::string& entityUuid,
                                      Platform::Date eventTimestamp, const std::string& eventName) {
    gate_.withConnection([&](Connection& c) {
        c.execute("INSERT INTO FileEvent\n    (absoluteFilePath, entityUuid, eventTimestamp, "
                  "eventName)\nVALUES (?, ?, ?, ?)",
                  {absoluteFilePath, entityUuid, timestamp(eventTimestamp), eventName});
    });
}

std::vector<FileEvent> FileEventArchiveService::fileEvents(
    const std::optional<std::string>& absoluteFilePath,
    const std::optional<std::vector<std::string>>& entityUuids, const std::optional<Platform::Date>& from,
    const std::optional<Platform::Date>& to, const std::optional<std::vector<std::string>>& eventNames) {
    std::vector<std::string> conditions;
    std::vector<Value> parameters;
    auto inList = [&](const std::string& column, const std::vector<std::string>& values) {
        std::string marks;
        for (std::size_t i = 0; i < values.size(); ++i)
            marks += i ? ", ?" : "?";
        conditions.push_back(column + " IN (" + marks + ")");
        for (auto& v : values)
            parameters.emplace_back(v);
    };
    if (absoluteFilePath) {
        bool pattern = !absoluteFilePath->empty() && absoluteFilePath->back() == '%';
        conditions.push_back(pattern ? "absoluteFilePath LIKE ?" : "absoluteFilePath = ?");
        parameters.emplace_back(*absoluteFilePath);
    }
    if (entityUuids && !entityUuids->empty())
        inList("entityUuid", *entityUuids);
    if (from) {
        conditions.push_back("eventTimestamp >= ?");
        parameters.emplace_back(timestamp(*from));
    }
    if (to) {
        conditions.push_back("eventTimestamp <= ?");
        parameters.emplace_back(timestamp(*to));
    }
    if (eventNames && !eventNames->empty())
        inList("eventName", *eventNames);
    std::string sql = "SELECT absoluteFilePath, entityUuid, eventTimestamp, eventName FROM FileEvent";
    for (std::size_t i = 0; i < conditions.size(); ++i)
        sql += (i ? " AND " : " WHERE ") + conditions[i];
    auto result = gate_.withConnection([&](Connection& c) { return c.execute(sql, parameters); });
    std::vector<FileEvent> events;
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        auto path = result.text(r, 0), entity = result.text(r, 1), name = result.text(r, 3);
        auto stamp = result.timestampValue(r, 2);
        if (!path || !entity || !name || !stamp)
            continue;
        events.push_back({*path, *entity, date(*stamp), *name});
    }
    return events;
}

} // namespace ProcessArchive
