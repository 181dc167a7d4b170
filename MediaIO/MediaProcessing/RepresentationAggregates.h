#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Foundation/JSON.h"

namespace CorePersistence {
class Row;
}

namespace MediaProcessing {

// What building a high-resolution preview of one representation needs: its
// identity and its source. Equal by uuid alone.
struct GeneratePreviewAggregate {
    std::string uuid;
    std::optional<std::string> externalId;
    std::optional<std::int64_t> sourceId;
    std::optional<std::filesystem::path> sourceURL;

    const std::string& entityUuid() const { return uuid; }
    friend bool operator==(const GeneratePreviewAggregate& a, const GeneratePreviewAggregate& b) {
        return a.uuid == b.uuid;
    }

    // Columns "uuid", "externalId", "sourceId", "sourceURL"; throws the
    // record layer's RowDecodingError without a uuid.
    static GeneratePreviewAggregate decode(const CorePersistence::Row& row);
};

void to_json(Platform::JSON& j, const GeneratePreviewAggregate& a);
void from_json(const Platform::JSON& j, GeneratePreviewAggregate& a);

} // namespace MediaProcessing
