#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "Core/FSMonitor/FSChangeSet.h"

namespace Core {

// The nine change sets of a monitor and the rules that fold settled events
// into them. Not synchronised: the monitor uses it from its serial queue.
class FSChangeBookkeeping {
public:
    using PathSet = std::set<std::string>;
    using MoveSet = std::set<FileMove>;
    // Creation date of a path, or none when it cannot be read.
    using CreationDate =
        std::function<std::optional<std::chrono::system_clock::time_point>(const std::string&)>;

    explicit FSChangeBookkeeping(CreationDate creationDate = {});

    PathSet addedFiles, deletedFiles, touchedFiles;
    MoveSet renamedFiles;
    PathSet addedFolders, addedHierarchy, deletedFolders, touchedFolders;
    MoveSet renamedFolders;
    std::chrono::system_clock::time_point lastExposureDate;

    void processEvent(const FSEventMonitorTypes::CompositeEvent& event, PathSet& addedSet,
                      PathSet& deletedSet, PathSet& touchedSet, MoveSet& renamedSet);
    // Files go to the file sets, everything else to the folder sets.
    void processFileEvent(const FSEventMonitorTypes::CompositeEvent& event);
    void processFolderEvent(const FSEventMonitorTypes::CompositeEvent& event);
    bool isNewerThanLastExposure(const std::string& path) const;

    bool hasChanged() const;
    FSChangeSet peekAllChanges(std::uint64_t lastEventId) const;
    FSChangeSet getAllChangesAndClear(std::uint64_t lastEventId);
    std::string getAllChangesAsText() const;

    // The creation (birth) time of a file, when the file system records one.
    static std::optional<std::chrono::system_clock::time_point> fileCreationDate(const std::string& path);

private:
    void admit(const std::string& p, std::uint32_t flags, PathSet& A, PathSet& D, PathSet& T, MoveSet& R);
    void retire(const std::string& p, PathSet& A, PathSet& D, PathSet& T, MoveSet& R);
    CreationDate creationDate_;
};

} // namespace Core
