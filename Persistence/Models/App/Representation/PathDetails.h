#pragma once

// Where the file of one master lies: its volume, its path location on that
// volume and its path below the location. Read from requests on the master
// table that select the master's path as "relativePath" and join its
// location under "location" and its volume under "volume", both optional.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Database/Database.h"
#include "CorePersistence/Database/Row.h"
#include "Persistence/Models/App/Master/PathLocation.h"
#include "Persistence/Models/App/Volume/Volume.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

struct PathDetails {
    std::optional<Volume> volume;
    std::optional<PathLocation> location;
    std::optional<std::string> relativePath;
    // Not coded: the folder that a path with neither volume nor location is
    // relative to (the master's source root); requests that join the source fill it.
    std::optional<std::filesystem::path> sourceRoot;

    // The file's absolute path, symbolic links resolved: volume / location /
    // relative path, or the relative path alone (an absolute path as it is,
    // a relative one below the source root, never below the working folder).
    std::optional<std::filesystem::path> url() const;

    // The selected columns of the master aliased `masterAlias` and its two
    // joins (aliases `prefix` + "location" / "volume"), then its source's URL,
    // and the number of selected columns.
    static std::string selectionSQL(const std::string& masterAlias, const std::string& prefix);
    static std::string joinsSQL(const std::string& masterAlias, const std::string& prefix);
    static std::size_t width();
    // From a row holding relativePath, then the location and volume columns,
    // then (optionally) the source's URL.
    static PathDetails decode(const CorePersistence::Row& row);
    // The details of one master; none when there is no such master.
    static std::optional<PathDetails> fetch(CorePersistence::Database& db, std::int64_t masterId);
};

// With the master's internal identifier; picked by master id or internal uuid.
struct PathDetailsOfReferencedObject {
    std::optional<std::string> internalUuid;
    std::optional<Volume> volume;
    std::optional<PathLocation> location;
    std::optional<std::string> relativePath;

    // Text joins with one "/" at each join; no link resolution.
    std::optional<std::string> path() const;
    PathDetails pathDetails() const { return {volume, location, relativePath, std::nullopt}; }

    static std::optional<PathDetailsOfReferencedObject> fetch(CorePersistence::Database& db, std::int64_t masterId);
    static std::optional<PathDetailsOfReferencedObject> fetch(CorePersistence::Database& db,
                                                              const std::string& masterInternalUuid);
};

void to_json(Platform::JSON& j, const PathDetails& d);
void from_json(const Platform::JSON& j, PathDetails& d);
void to_json(Platform::JSON& j, const PathDetailsOfReferencedObject& d);
void from_json(const Platform::JSON& j, PathDetailsOfReferencedObject& d);

} // namespace Persistence
