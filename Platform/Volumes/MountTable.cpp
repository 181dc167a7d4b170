/*
 * Reads the kernel's mount list and answers which mount a path belongs to. Text from mountinfo is
 * split into entries by parse, and the lookups work on any such list, so they need no access to
 * the system. They compare plain strings, which is why a path should go through realPath first: a
 * symbolic link or a trailing slash would otherwise match the wrong mount or none.
 */
#include "Platform/Volumes/MountTable.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Platform/Volumes/FileSystemTypes.h"

namespace fs = std::filesystem;

namespace Platform {
namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string decodeField(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is kept as it stands. For example, \040
        // becomes character 32, a space, and i skips the three digits.
        if (field[i] == '\\' && i + 3 < field.size()) {
            auto octal = field.substr(i + 1, 3);
            if (octal.size() == 3 &&
                std::all_of(octal.begin(), octal.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>(std::stoi(std::string(octal), nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// The character after the prefix must be a slash, so /mnt/a holds /mnt/a/x but not /mnt/ab. The
// root needs its own case because its name already ends in that slash.
bool holds(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/")
        return !path.empty() && path.front() == '/';
    return path.starts_with(mountPoint) &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

} // namespace

bool MountEntry::isNetwork() const {
    return FileSystemTypes::isNetwork(fsType) || source.starts_with("//");
}

namespace MountTable {

std::vector<MountEntry> parse(std::string_view text) {
    std::vector<MountEntry> entries;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        // Splitting at white space keeps names whole, since spaces inside them are still escaped
        // here; decoding has to come afterwards.
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string field; fields >> field;)
            parts.push_back(field);
        // id parent major:minor root mount-point options [optional...] - type source super-options
        auto separator = std::find(parts.begin() + std::min<std::size_t>(parts.size(), 6), parts.end(), "-");
        // The number of optional fields varies, so type and source are found relative to the "-".
        // The search starts after the six fixed fields, so a "-" among those is not mistaken for
        // it.
        if (parts.size() < 6 || separator == parts.end() || std::distance(separator, parts.end()) < 3)
            continue;
        entries.push_back({decodeField(parts[4]), *(separator + 1), decodeField(*(separator + 2))});
    }
    return entries;
}

std::vector<MountEntry> current(const fs::path& root) {
    // The path is written without a leading slash, since an absolute one would discard root.
    std::ifstream in(root / "proc/self/mountinfo");
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

std::optional<MountEntry> mountFor(const std::string& realPath, const std::vector<MountEntry>& mounts) {
    const MountEntry* best = nullptr;
    for (const auto& entry : mounts)
        if (holds(entry.mountPoint, realPath) &&
            (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = &entry;
    return best ? std::optional(*best) : std::nullopt;
}

std::optional<MountEntry> mountAt(const std::string& mountPoint, const std::vector<MountEntry>& mounts) {
    // Searching from the end finds the mount that was listed last, which hides earlier ones at the
    // same point.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
        if (it->mountPoint == mountPoint)
            return *it;
    return std::nullopt;
}

fs::path realPath(const fs::path& path) {
    std::error_code ec;
    auto absolute = fs::absolute(path, ec).lexically_normal();
    auto canonical = fs::weakly_canonical(absolute, ec);
    std::string text = (ec ? absolute : canonical).string();
    // The size test keeps "/" from being trimmed to an empty string.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace MountTable

} // namespace Platform
