#pragma once

#include <cstdint>
#include <string>

#include "Core/FSMonitor/FSChangeSet.h"
#include "Platform/Reactive/CurrentValueSubject.h"

namespace Core {

// How clients hold a folder-tree monitor.
class FSMonitor {
public:
    virtual ~FSMonitor() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool hasChanged() = 0;
    // Raised by one for every announced change.
    virtual Platform::CurrentValueSubject<std::uint64_t> fireChangePublisher() const = 0;
    virtual FSChangeSet getAllChangesAndClear() = 0;
    virtual FSChangeSet peekAllChanges() = 0;
    virtual std::string getAllChangesAsText() = 0;
    // False when the monitor is not running or part of the tree is not
    // watched (the system's watch limit was reached): changes may be missed.
    virtual bool watchesWholeTree() const { return true; }
};

} // namespace Core
