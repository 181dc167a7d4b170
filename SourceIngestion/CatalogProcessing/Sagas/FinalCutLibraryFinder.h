#pragma once

// Finds the Final Cut Pro libraries under a folder, breadth first, as a
// stream of one array of library URLs per folder that holds any. Libraries
// and packages are never entered and the search stays on the root's volume.
// The search runs on the global queue and stops when the consumer ends the
// stream.

#include <filesystem>
#include <vector>

#include "Core/StructuredConcurrency/AsyncStream.h"

namespace SourceIngestion::FinalCutLibraryFinder {

Core::AsyncStream<std::vector<std::filesystem::path>> libraries(const std::filesystem::path& under);

} // namespace SourceIngestion::FinalCutLibraryFinder
