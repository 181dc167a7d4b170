#pragma once

#include <filesystem>
#include <iosfwd>

namespace App {

// What `quillo --root DIR` does until the application shell exists: opens,
// guards and migrates every record database in the root folder, reports their
// versions and the message queue's counts, and closes them again. Returns the
// process's exit status; on failure one line on `err` says why and no
// migration has run.
int runHeadless(const std::filesystem::path& root, std::ostream& out, std::ostream& err);

// Loads every module's English string table; the first step of start-up.
void loadStringTables();

} // namespace App
