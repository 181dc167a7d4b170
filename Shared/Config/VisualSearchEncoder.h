#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CorePersistence/Connection/GRDBConnection.h"

namespace Shared {

// The encoder family whose vectors fill the visual-search index.
enum class VisualSearchEncoder { vitb32, siglip2b256 };

std::string toString(VisualSearchEncoder encoder);
std::optional<VisualSearchEncoder> visualSearchEncoderFromString(const std::string& text);

// The "app" and "aesthetic" record databases the encoder choice is read from.
struct IndexingDatabases {
    std::shared_ptr<CorePersistence::GRDBConnection> app;
    std::shared_ptr<CorePersistence::GRDBConnection> aesthetic;
};

// Which encoder the index uses: the choice recorded in the app database;
// else the older encoder when legacy signatures exist or its index folder is
// ready; else the newer one (also without a path).
VisualSearchEncoder visualSearchEncoder(const std::optional<std::filesystem::path>& indexPath,
                                        const std::optional<IndexingDatabases>& databases);
// Records the choice as "VisualSearchEncoder" in the app database; throws its error.
void recordVisualSearchEncoder(VisualSearchEncoder encoder, CorePersistence::GRDBConnection& appDatabase);

} // namespace Shared
