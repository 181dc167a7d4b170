#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Core {

// One item that moved from one path to another.
struct FileMove {
    std::string from;
    std::string to;
    std::string description() const { return from + "->" + to; }
    friend auto operator<=>(const FileMove&, const FileMove&) = default;
    friend bool operator==(const FileMove&, const FileMove&) = default;
};
void to_json(nlohmann::json& j, const FileMove& move);
// Both keys are required texts; throws nlohmann::json exceptions otherwise.
void from_json(const nlohmann::json& j, FileMove& move);

// A batch of settled changes, owned by whoever took it.
struct FSChangeSet {
    std::uint64_t lastFsId = 0;
    std::vector<std::string> addedFiles, deletedFiles, touchedFiles;
    std::vector<FileMove> renamedFiles;
    std::vector<std::string> addedFolders, addedHierarchies, deletedFolders, touchedFolders;
    std::vector<FileMove> renamedFolders;
    friend bool operator==(const FSChangeSet&, const FSChangeSet&) = default;
};

namespace FSMonitorText {
// ["a", "b"] with quoted, escaped paths.
std::string list(const std::vector<std::string>& paths);
std::string list(const std::vector<FileMove>& moves);
// The names of the event flags present, joined by "|".
std::string flagNames(std::uint32_t flags);
} // namespace FSMonitorText

namespace FSEventMonitorTypes {

namespace Flags {
inline constexpr std::uint32_t itemCreated = 0x100;
inline constexpr std::uint32_t itemRemoved = 0x200;
inline constexpr std::uint32_t itemInodeMetaMod = 0x400;
inline constexpr std::uint32_t itemRenamed = 0x800;
inline constexpr std::uint32_t itemModified = 0x1000;
inline constexpr std::uint32_t itemFinderInfoMod = 0x2000;
inline constexpr std::uint32_t itemChangeOwner = 0x4000;
inline constexpr std::uint32_t itemXattrMod = 0x8000;
inline constexpr std::uint32_t itemIsFile = 0x10000;
inline constexpr std::uint32_t itemIsDir = 0x20000;
inline constexpr std::uint32_t itemIsSymlink = 0x40000;
inline constexpr std::uint32_t itemCloned = 0x400000;
inline constexpr std::uint32_t metadata = 0xE000;
inline constexpr std::uint32_t touching = 0xF400;
} // namespace Flags

struct RawEvent {
    std::string path;
    std::uint32_t flags = 0;
    std::uint64_t id = 0;
    std::string description() const;
    friend bool operator==(const RawEvent&, const RawEvent&) = default;
};

struct Rename {
    std::string oldPath, newPath;
    std::uint32_t flags = 0;
};
struct MoveIn {
    std::string path;
    std::uint32_t flags = 0;
};
struct MoveOut {
    std::string path;
    std::uint32_t flags = 0;
};
struct Touched {
    std::string path;
    std::uint32_t flags = 0;
};
struct Other {
    RawEvent event;
};

// The unit of scheduling and bookkeeping.
struct CompositeEvent {
    std::variant<Rename, MoveIn, MoveOut, Touched, Other> value;
    std::uint32_t flags() const;
    const std::string& key() const;
    std::string description() const;
};

} // namespace FSEventMonitorTypes
} // namespace Core
