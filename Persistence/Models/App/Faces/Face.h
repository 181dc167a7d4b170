#pragma once

// The people (table "face") and keyword trees (table "keyword") that a
// source's catalog names, stored per source.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json_fwd.hpp>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"

namespace Persistence {

class Source;

struct Face {
    std::optional<std::int64_t> id;
    std::string externalId;
    std::string name;
    std::optional<std::string> fullName;
    std::optional<std::string> email;
    std::optional<std::int64_t> sourceId;

    Face() = default;
    Face(std::optional<std::int64_t> id, std::string externalId, std::string name, std::optional<std::string> fullName,
         std::optional<std::string> email, std::optional<std::int64_t> sourceId);
    // A face the application creates itself: a fresh external id, the name
    // as full name when none (or an empty one) is given.
    Face(std::string name, std::optional<std::string> fullName);
    // A catalog's person (its identifier, name, full name and e-mail), for the source.
    static Face fromDefinition(std::string externalId, std::string name, std::optional<std::string> fullName,
                               std::optional<std::string> email, const Source* source);

    static constexpr const char* databaseTableName = "face";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* externalId = "externalId";
        static constexpr const char* sourceId = "sourceId";
        static constexpr const char* name = "name";
        static constexpr const char* fullName = "fullName";
        static constexpr const char* email = "email";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using F = Face;
        return std::tuple{column(Columns::id, &F::id),           column(Columns::externalId, &F::externalId),
                          column(Columns::name, &F::name),       column(Columns::fullName, &F::fullName),
                          column(Columns::email, &F::email),     column(Columns::sourceId, &F::sourceId)};
    }

    struct Associations {
        static const Association& source();
        static const Association& volume();
    };

    // Stored faces are equal by id. An unsaved face equals only an unsaved
    // face with its external id, so unsaved faces never collapse into one.
    friend bool operator==(const Face& a, const Face& b) {
        if (a.id || b.id)
            return a.id == b.id;
        return a.externalId == b.externalId;
    }
};

void to_json(nlohmann::json& j, const Face& f);
void from_json(const nlohmann::json& j, Face& f);

} // namespace Persistence

template <> struct std::hash<Persistence::Face> {
    std::size_t operator()(const Persistence::Face& f) const noexcept {
        return f.id ? std::hash<std::int64_t>()(*f.id) : std::hash<std::string>()(f.externalId);
    }
};
