#pragma once

// What the unwritten-annotations lists show of a failure row.

#include <optional>
#include <string>

#include "Persistence/Models/SyncRecords.h"

namespace Persistence {

// An unsaved failure row (no id).
AnnotationSyncFailure makeAnnotationSyncFailure(std::string representationInternalUuid, std::string sourceInternalUuid,
                                                std::optional<std::string> path, std::string reason,
                                                std::optional<std::string> kind, std::int64_t attemptCount,
                                                Platform::Date firstFailureDate, Platform::Date lastAttemptDate,
                                                std::optional<Platform::Date> fileModificationDate,
                                                std::optional<std::string> writerIdentity);

// The file name of the path, or the representation's internal uuid when
// there is no path.
std::string displayName(const AnnotationSyncFailure& failure);
// The localisation key of the failure kind's reason.
std::string reasonKey(const std::optional<std::string>& kind);
std::string localizedReason(const AnnotationSyncFailure& failure);
// "<file name>: <reason>", one line of the list.
std::string listLine(const AnnotationSyncFailure& failure);

} // namespace Persistence
