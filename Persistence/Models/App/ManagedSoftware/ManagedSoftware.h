#pragma once

// The external editing applications the system works with on the user's
// behalf (table "managedSoftware") and their links to the sources they use
// (table "managedSoftwareSources").

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"

namespace Platform {
class Workspace;
}

namespace Persistence {

// The first identifier, in list order, for which the workspace knows an
// installed application, with that application's location.
std::optional<std::pair<std::string, std::filesystem::path>>
firstInstalledApplicationURL(const Platform::Workspace& workspace, const std::vector<std::string>& bundleIdentifiers);

struct ManagedSoftwareDetails;

// What stands for an application's icon: the installed application itself
// (the interface draws its icon at the size) or a system symbol.
struct SoftwareIcon {
    std::optional<std::filesystem::path> applicationURL;
    std::optional<std::string> symbolName;
    double width = 0;
    double height = 0;
    friend bool operator==(const SoftwareIcon&, const SoftwareIcon&) = default;
};

struct ManagedSoftware {
    // The closed list of applications that can be managed, stored by raw value.
    enum class Software {
        PixelMatorPro = 0,
        AffinityPhoto = 1,
        AffinityDesigner = 2,
        AffinityPublisher = 3,
        DxOPhotoLab = 4,
        DxOPureRAW = 5,
        ManagedLuminar = 6,
        Vespiro = 7,
        ON1PhotoRAW = 8,
        TopazPhotoAI = 9,
        Nitro = 10,
        Affinity = 11,
        Unknown = 999,
    };
    static const std::vector<Software>& allSoftware();
    static std::optional<Software> softwareFromRaw(std::int64_t raw);

    std::optional<std::int64_t> id;
    std::string uuid;
    Software software = Software::Unknown;

    ManagedSoftware() = default;
    // Unsaved, with a new random uuid.
    explicit ManagedSoftware(Software software);
    // The details' id, uuid and software; its sources are dropped.
    explicit ManagedSoftware(const ManagedSoftwareDetails& details);

    static constexpr const char* databaseTableName = "managedSoftware";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* uuid = "uuid";
        static constexpr const char* software = "software";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using M = ManagedSoftware;
        return std::tuple{column(Columns::id, &M::id), column(Columns::uuid, &M::uuid),
                          column(Columns::software, &M::software)};
    }

    struct Associations {
        // To the link rows by managedSoftwareId, and through them to the sources.
        static const Association& managedSoftwareSources();
        static const Association& sources();
    };

    friend bool operator==(const ManagedSoftware&, const ManagedSoftware&) = default;
};

using ManagedSoftwareKind = ManagedSoftware::Software;

// What the system knows of each application. The workspace is asked again
// on every call.
std::string displayName(ManagedSoftwareKind software, const Platform::Workspace& workspace);
std::string displayName(ManagedSoftwareKind software);
const std::vector<std::string>& bundleIdentifiers(ManagedSoftwareKind software);
std::optional<std::pair<std::string, std::filesystem::path>> installedApplication(ManagedSoftwareKind software,
                                                                                  const Platform::Workspace& workspace);
bool isInstalled(ManagedSoftwareKind software, const Platform::Workspace& workspace);
SoftwareIcon icon(ManagedSoftwareKind software, double width, double height, const Platform::Workspace& workspace);
const std::set<std::string>& applicationNames(ManagedSoftwareKind software);
std::optional<std::vector<std::string>> launchArguments(ManagedSoftwareKind software);
bool opensDocument(ManagedSoftwareKind software, std::string_view withExtension);

// Keyed form: "id" only when set, "uuid", "software" as raw value; an
// unknown raw value does not decode.
void to_json(nlohmann::json& j, const ManagedSoftware& m);
void from_json(const nlohmann::json& j, ManagedSoftware& m);
void to_json(nlohmann::json& j, ManagedSoftwareKind s);
void from_json(const nlohmann::json& j, ManagedSoftwareKind& s);

// One link between a managed application and a source; the pair names it.
struct ManagedSoftwareSources {
    std::int64_t managedSoftwareId = 0;
    std::int64_t sourceId = 0;

    static constexpr const char* databaseTableName = "managedSoftwareSources";
    struct Columns {
        static constexpr const char* managedSoftwareId = "managedSoftwareId";
        static constexpr const char* sourceId = "sourceId";
    };
    static std::vector<std::string> databasePrimaryKey() { return {Columns::managedSoftwareId, Columns::sourceId}; }
    static auto databaseColumns() {
        using CorePersistence::column;
        using L = ManagedSoftwareSources;
        return std::tuple{column(Columns::managedSoftwareId, &L::managedSoftwareId),
                          column(Columns::sourceId, &L::sourceId)};
    }

    struct Associations {
        static const Association& source();
        static const Association& managedSoftware();
    };

    // The application the link belongs to.
    std::optional<ManagedSoftware> managedSoftware(CorePersistence::Database& db) const;

    // Deletes every link row of the pair; true even when there was none.
    static bool deleteLink(CorePersistence::Database& db, std::int64_t managedSoftwareId, std::int64_t sourceId);

    friend bool operator==(const ManagedSoftwareSources&, const ManagedSoftwareSources&) = default;
};

// The links of one application.
std::vector<ManagedSoftwareSources> managedSoftwareSources(CorePersistence::Database& db,
                                                           const ManagedSoftware& software);

} // namespace Persistence

// Rows: an integer that is no raw value reads as Unknown.
template <> struct CorePersistence::DatabaseValueConvertible<Persistence::ManagedSoftware::Software> {
    static DatabaseValue toDatabaseValue(Persistence::ManagedSoftware::Software s) {
        return DatabaseValue(DatabaseValue::Storage(static_cast<std::int64_t>(s)));
    }
    static Persistence::ManagedSoftware::Software fromDatabaseValue(const DatabaseValue& value);
};
