#pragma once

#include <memory>
#include <string>
#include <vector>

namespace MediaIO {
class HighResService;
}

namespace MediaProcessing {

class HighResRepresentationRepository;

// Builds local high-resolution copies of representations through their
// catalogs, one source after the other. Keeps no state; any thread.
class HighresProcessingService {
public:
    HighresProcessingService(std::shared_ptr<HighResRepresentationRepository> highResRepresentationRepository,
                             std::shared_ptr<MediaIO::HighResService> highResService);
    virtual ~HighresProcessingService() = default;

    // The uuids whose copy was built; empty (and one error line) on any failure.
    virtual std::vector<std::string> buildLocalHighresIfPossible(const std::vector<std::string>& internalUuids) const;
    // Whether the catalog of the representation's source can build copies;
    // throws the database's error.
    virtual bool canBuildLocalHighres(const std::string& forInternalUuid) const;

    const std::shared_ptr<HighResRepresentationRepository> highResRepresentationRepository;
    const std::shared_ptr<MediaIO::HighResService> highResService;
};

} // namespace MediaProcessing
