#pragma once

#include <cstdint>
#include <string>

namespace Platform {

using FSEventStreamEventId = std::uint64_t;
using FSEventStreamEventFlags = std::uint32_t;
using FSEventStreamCreateFlags = std::uint32_t;

// Live events only: the since-now value (all bits set).
inline constexpr FSEventStreamEventId kFSEventStreamEventIdSinceNow = ~FSEventStreamEventId(0);

// Event flags, with the values stored event flags and the monitor rely on.
namespace FSEventFlag {
inline constexpr FSEventStreamEventFlags none = 0;
inline constexpr FSEventStreamEventFlags mustScanSubDirs = 0x1;
inline constexpr FSEventStreamEventFlags userDropped = 0x2;
inline constexpr FSEventStreamEventFlags kernelDropped = 0x4;
inline constexpr FSEventStreamEventFlags eventIdsWrapped = 0x8;
inline constexpr FSEventStreamEventFlags historyDone = 0x10;
inline constexpr FSEventStreamEventFlags rootChanged = 0x20;
inline constexpr FSEventStreamEventFlags mount = 0x40;
inline constexpr FSEventStreamEventFlags unmount = 0x80;
inline constexpr FSEventStreamEventFlags itemCreated = 0x100;
inline constexpr FSEventStreamEventFlags itemRemoved = 0x200;
inline constexpr FSEventStreamEventFlags itemInodeMetaMod = 0x400;
inline constexpr FSEventStreamEventFlags itemRenamed = 0x800;
inline constexpr FSEventStreamEventFlags itemModified = 0x1000;
inline constexpr FSEventStreamEventFlags itemFinderInfoMod = 0x2000;
inline constexpr FSEventStreamEventFlags itemChangeOwner = 0x4000;
inline constexpr FSEventStreamEventFlags itemXattrMod = 0x8000;
inline constexpr FSEventStreamEventFlags itemIsFile = 0x10000;
inline constexpr FSEventStreamEventFlags itemIsDir = 0x20000;
inline constexpr FSEventStreamEventFlags itemIsSymlink = 0x40000;
inline constexpr FSEventStreamEventFlags ownEvent = 0x80000;
inline constexpr FSEventStreamEventFlags itemIsHardlink = 0x100000;
inline constexpr FSEventStreamEventFlags itemIsLastHardlink = 0x200000;
inline constexpr FSEventStreamEventFlags itemCloned = 0x400000;
} // namespace FSEventFlag

// Stream creation flags.
namespace FSEventStreamCreateFlag {
inline constexpr FSEventStreamCreateFlags none = 0;
inline constexpr FSEventStreamCreateFlags useCFTypes = 0x1; // accepted, no meaning here
inline constexpr FSEventStreamCreateFlags noDefer = 0x2;   // accepted; batches are sent when the latency ends
inline constexpr FSEventStreamCreateFlags watchRoot = 0x4; // root changes are always reported
inline constexpr FSEventStreamCreateFlags ignoreSelf = 0x8; // accepted, not honoured
// One event per file; without it, events name the folder that changed, with no item flags.
inline constexpr FSEventStreamCreateFlags fileEvents = 0x10;
} // namespace FSEventStreamCreateFlag

struct FSEvent {
    std::string path;
    FSEventStreamEventFlags flags = 0;
    FSEventStreamEventId id = 0;
    bool operator==(const FSEvent&) const = default;
};

} // namespace Platform
