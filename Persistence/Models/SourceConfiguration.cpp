#include "Persistence/Models/SourceConfiguration.h"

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

} // namespace Persistence
