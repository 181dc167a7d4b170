#include "Persistence/Models/SourceConfiguration.h"

#include "Persistence/Models/App/KeyedCoding.h"

namespace Persistence {

std::string SourceConfigurationChangeOrder::toString(Status status) {
    switch (status) {
    case Status::pending:
        return "pending";
    case Status::inProgress:
        return "inProgress";
    case Status::applied:
        return "applied";
    case Status::dismissed:
        return "dismissed";
    }
    return "pending";
}

std::optional<SourceConfigurationChangeOrder::Status>
SourceConfigurationChangeOrder::statusFromString(std::string_view text) {
    for (auto s : {Status::pending, Status::inProgress, Status::applied, Status::dismissed})
        if (toString(s) == text)
            return s;
    return std::nullopt;
}

void to_json(Platform::JSON& j, SourceConfigurationChangeOrder::Status status) {
    j = SourceConfigurationChangeOrder::toString(status);
}

void from_json(const Platform::JSON& j, SourceConfigurationChangeOrder::Status& status) {
    auto s = SourceConfigurationChangeOrder::statusFromString(j.get<std::string>());
    if (!s)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted, "no order status " + j.dump());
    status = *s;
}

void to_json(Platform::JSON& j, const SourceConfiguration& configuration) {
    j = keyedJSON(configuration);
}

void from_json(const Platform::JSON& j, SourceConfiguration& configuration) {
    configuration = fromKeyedJSON<SourceConfiguration>(j);
}

void to_json(Platform::JSON& j, const SourceConfigurationChangeOrder& order) {
    j = keyedJSON(order);
}

void from_json(const Platform::JSON& j, SourceConfigurationChangeOrder& order) {
    order = fromKeyedJSON<SourceConfigurationChangeOrder>(j);
}

} // namespace Persistence
