#pragma once

// The metadata a rendered export of one representation carries: the stored
// metadata with the user's annotation over it, the user's keywords with the
// catalog's, and the people identified on it. Reads throw the repository's
// errors; any thread.

#include <cstdint>
#include <memory>

namespace CatalogKit {
class MetaContainer;
}
namespace MediaProcessing {
class HighResRepresentationRepository;
}

namespace SourceIngestion {

std::shared_ptr<const CatalogKit::MetaContainer>
exportMetadata(const MediaProcessing::HighResRepresentationRepository& repository, std::int64_t representationId);

} // namespace SourceIngestion
