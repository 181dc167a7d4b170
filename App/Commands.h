#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace App {

struct DataFolder;

// How the commands that run work show it and how much runs at once.
struct RunOptions {
    // Messages run at once by the pool.
    int jobs = 4;
    // A progress line rewritten in place; plain lines otherwise.
    bool terminal = false;
};

// Each answers the process's exit status: 0 done, 1 failed or interrupted.
// Lines for the user go to `out`, failures to `err`.

// Makes a folder source for `folder` and ingests it as the interface does
// (a ProcessCatalogCommand, then the missing thumbnails), running the pool
// until its session ends. An ingestion of the folder cut off earlier is
// resumed instead; a folder that is already a source adds nothing.
int addFolder(const DataFolder& data, const std::filesystem::path& folder, const RunOptions& options,
              std::ostream& out, std::ostream& err);

// One line per source: name, kind, state, masters, last sync, location.
int listSources(const DataFolder& data, std::ostream& out);

// The queue's counts and every failed message with its reason.
int showStatus(const DataFolder& data, std::ostream& out);

// Brings each source (or the one named by its id, uuid, name or path) up to
// date with its folder or catalog.
int syncSources(const DataFolder& data, const std::optional<std::string>& source, const RunOptions& options,
                std::ostream& out, std::ostream& err);

// Keeps the sources in step with their folders until interrupted.
int watchSources(const DataFolder& data, const RunOptions& options, std::ostream& out, std::ostream& err);

} // namespace App
