#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>

namespace Platform {
class Container;
}

namespace App {

// What `quillo --root DIR` does until the application shell exists: opens,
// guards, archives and migrates every record database in the root folder
// (one process at a time per folder), reports their versions and the message
// queue's counts, and closes them again. Returns the process's exit status;
// on failure one line on `err` says why. Every database is checked before
// any is changed, so a failure before the migrations has changed nothing.
// The databases are registered in `container`, whose owner (the
// application's runtime) closes what is left open at the end.
int runHeadless(const std::shared_ptr<Platform::Container>& container, const std::filesystem::path& root,
                std::ostream& out, std::ostream& err);

// Loads every module's English string table; the first step of start-up.
void loadStringTables();

} // namespace App
