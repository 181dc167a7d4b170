/*
 * Turns change-set data into JSON and into readable log text, and gives uniform access to the
 * different kinds of composite event. The text helpers build on each other: RawEvent::description
 * uses flagNames, and the path list uses quoted. The CompositeEvent methods visit the variant, so
 * callers can get flags, a key or a text without knowing which kind it holds.
 */
#include "Core/FSMonitor/FSChangeSet.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace Core {

void to_json(nlohmann::json& j, const FileMove& move) {
    j = {{"from", move.from}, {"to", move.to}};
}

void from_json(const nlohmann::json& j, FileMove& move) {
    // `from` is assigned before `to` is read, so if `to` is missing or not a string, the exception
    // leaves `move` half updated.
    move.from = j.at("from").get<std::string>();
    move.to = j.at("to").get<std::string>();
}

namespace FSMonitorText {

static std::string quoted(const std::string& s) {
    std::string out = "\"";
    // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would be negative
    // and would pass the control character test below.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string list(const std::vector<std::string>& paths) {
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i)
        out += (i ? ", " : "") + quoted(paths[i]);
    return out + "]";
}

// Moves are printed as from->to without quotes or escapes, unlike the plain path list.
std::string list(const std::vector<FileMove>& moves) {
    std::string out = "[";
    for (std::size_t i = 0; i < moves.size(); ++i)
        out += (i ? ", " : "") + moves[i].description();
    return out + "]";
}

// Names follow the order of the table, not the bit values, and bits missing from the table are
// left out. For example, 0x11100 gives File|Created|Modified.
std::string flagNames(std::uint32_t flags) {
    static const std::pair<std::uint32_t, const char*> names[] = {
        {0x10000, "File"},    {0x20000, "Dir"},        {0x100, "Created"},        {0x200, "Removed"},
        {0x800, "Renamed"},   {0x1000, "Modified"},    {0x4000, "OwnerChanged"},  {0x40000, "SymLink"},
        {0x80000, "FlagOwn"}, {0x400, "InodeMetaMod"}, {0x2000, "FinderInfoMod"}, {0x8000, "XattrMod"}};
    std::string out;
    for (auto [bit, name] : names)
        if (flags & bit) {
            if (!out.empty())
                out += '|';
            out += name;
        }
    return out;
}

} // namespace FSMonitorText

namespace FSEventMonitorTypes {

// Flags appear as a decimal number followed by their names: 0x10100 is printed as
// 65792(File|Created).
std::string RawEvent::description() const {
    return "path:" + path + ", flags:" + std::to_string(flags) + "(" + FSMonitorText::flagNames(flags) + ")" +
           ", id:" + std::to_string(id);
}

std::uint32_t CompositeEvent::flags() const {
    return std::visit(
        [](const auto& e) -> std::uint32_t {
            // Other keeps its flags inside the raw event, while the remaining kinds hold them
            // directly.
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, Other>)
                return e.event.flags;
            else
                return e.flags;
        },
        value);
}

// A rename is keyed by its new path, the one that exists on disk afterwards. The result refers
// into this event, so it must not outlive it or a change of `value`.
const std::string& CompositeEvent::key() const {
    return std::visit(
        [](const auto& e) -> const std::string& {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Other>)
                return e.event.path;
            else if constexpr (std::is_same_v<T, Rename>)
                return e.newPath;
            else
                return e.path;
        },
        value);
}

std::string CompositeEvent::description() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Rename>)
                return "rename(" + e.oldPath + ", " + e.newPath + ")";
            else if constexpr (std::is_same_v<T, MoveIn>)
                return "moveIn(" + e.path + ")";
            else if constexpr (std::is_same_v<T, MoveOut>)
                return "moveOut(" + e.path + ")";
            else if constexpr (std::is_same_v<T, Touched>)
                return "touched(" + e.path + ")";
            else
                return "other (" + e.event.description() + ")";
        },
        value);
}

} // namespace FSEventMonitorTypes
} // namespace Core
