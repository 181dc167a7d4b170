#pragma once
#include "ProcessArchive/ProcessArchiveRepository.h"
#include <optional>
#include <string>
#include <vector>

namespace ProcessArchive {

struct FileEvent {
    std::string absoluteFilePath;
    std::string entityUuid;
    Platform::Date eventTimestamp;
    std::string eventName;
    friend bool operator==(const FileEvent&, const FileEvent&) = default;
};

// Appends file events to the archive and reads them back with filters.
class FileEventArchiveService {
public:
    explicit FileEventArchiveService(ProcessArchiveRepository& repository) : gate_(repository.gate()) {}

    void archive(const std::string& absoluteFilePath, const std::string& entityUuid,
                 Platform::Date eventTimestamp, const std::string& eventName);
    // A path ending in "%" matches as a pattern; empty lists do not filter.
    std::vector<FileEvent> fileEvents(const std::optional<std::string>& absoluteFilePath,
                                      const std::optional<std::vector<std::string>>& entityUuids,
                                      const std::optional<Platform::Date>& from,
                                      const std::optional<Platform::Date>& to,
                                      const std::optional<std::vector<std::string>>& eventNames);

private:
    SerialConnectionGate& gate_;
};

} // namespace ProcessArchive
