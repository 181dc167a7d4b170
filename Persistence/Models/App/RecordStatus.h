#pragma once

#include <cstdint>
#include <optional>

#include "CorePersistence/Database/DatabaseValue.h"
#include "Persistence/Models/App/Metadata/CatalogEnums.h"

namespace Persistence {

// Life state of a stored catalog record, stored as its integer.
enum class RecordStatus { active = 0, deleted = 1, synchronized = 2, unsynchronized = 3 };
inline std::optional<RecordStatus> recordStatusFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<RecordStatus>(raw);
}

} // namespace Persistence

template <>
struct CorePersistence::DatabaseValueConvertible<Persistence::RecordStatus>
    : CorePersistence::CheckedIntegerEnumConvertible<Persistence::RecordStatus,
                                                     Persistence::recordStatusFromRaw> {};
