#pragma once

// A managed application read together with the sources linked to it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Persistence/Models/App/ManagedSoftware/ManagedSoftware.h"
#include "Persistence/Models/App/Source/Source.h"

namespace Persistence {

struct ManagedSoftwareDetails {
    std::optional<std::int64_t> id;
    std::string uuid;
    ManagedSoftware::Software software = ManagedSoftware::Software::Unknown;
    std::vector<Source> sources;

    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* uuid = "uuid";
        static constexpr const char* software = "software";
        static constexpr const char* sources = "sources";
    };

    ManagedSoftwareDetails() = default;
    // Unsaved, a new random uuid, no sources.
    explicit ManagedSoftwareDetails(ManagedSoftware::Software software);
    ManagedSoftwareDetails(const ManagedSoftware& software, std::vector<Source> sources);

    // Every managed application, each with its linked sources in link order.
    static std::vector<ManagedSoftwareDetails> fetchAll(CorePersistence::Database& db);

    // The first work-folder source, its location, and the hidden managed sources.
    std::optional<Source> workfolderSource() const;
    std::optional<std::string> workfolderURL() const;
    std::vector<Source> hiddenManagedSources() const;
    bool isVespiro() const { return software == ManagedSoftware::Software::Vespiro; }

    friend bool operator==(const ManagedSoftwareDetails&, const ManagedSoftwareDetails&) = default;
};

// The sources linked to the application, in link order.
std::vector<Source> sources(CorePersistence::Database& db, const ManagedSoftware& software);
// The source of a link.
std::optional<Source> source(CorePersistence::Database& db, const ManagedSoftwareSources& link);

void to_json(nlohmann::json& j, const ManagedSoftwareDetails& d);
void from_json(const nlohmann::json& j, ManagedSoftwareDetails& d);

} // namespace Persistence
