#pragma once

// Reads a representation's stored capture date from the catalog database,
// and writes an edited one through to the representation, its EXIF row and
// its date-index row. Stateless; every operation runs on the caller's
// connection and passes database errors on unchanged, so the caller's
// transaction decides what is kept.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Database/Database.h"
#include "Persistence/Models/App/CaptureDate/CaptureDateValue.h"

namespace Persistence::CaptureDateWriteThrough {

std::optional<CaptureDateValue> storedValue(CorePersistence::Database& db, const std::string& internalUuid);
// Representations without a readable capture date are left out.
std::map<std::string, CaptureDateValue> storedValues(CorePersistence::Database& db,
                                                     const std::vector<std::string>& internalUuids);
// The representation's id, or none when no representation has that uuid
// (nothing is written then). No value clears the date everywhere.
std::optional<std::int64_t> write(const std::optional<CaptureDateValue>& value, CorePersistence::Database& db,
                                  const std::string& internalUuid);

// write() inside one transaction of its own: all three tables change, or none.
std::optional<std::int64_t> writeInTransaction(const std::optional<CaptureDateValue>& value,
                                               CorePersistence::Database& db, const std::string& internalUuid);

} // namespace Persistence::CaptureDateWriteThrough
