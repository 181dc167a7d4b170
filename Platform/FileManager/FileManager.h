#pragma once

// File moves that never replace what is already at the destination. Linux's
// rename() silently replaces an existing file, which is how a user's file
// gets lost behind a sidebar rename; these go through renameat2 with
// RENAME_NOREPLACE instead. Stateless and thread-safe.

#include <filesystem>

namespace Platform {

// Moves (renames) `from` to `to`; the parent of `to` must exist. Throws
// std::system_error with EEXIST when something (even a dangling link) is at
// `to`, and with the system's error otherwise. Links are moved, not
// followed. Across file systems a file or folder is copied to a hidden
// temporary name beside `to`, put in place without replacing, and the
// original removed only after that; a failure removes the partial copy.
void moveItemWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// True when something is at `path`, a dangling symbolic link included.
bool itemExists(const std::filesystem::path& path);

} // namespace Platform
