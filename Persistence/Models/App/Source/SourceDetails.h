#pragma once

// A source held in memory with the rows that describe its structure: its
// folder-tree nodes, keywords, faces and, when gathered, its masters' details.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Database/Row.h"
#include "Persistence/Models/App/Faces/Face.h"
#include "Persistence/Models/App/Faces/Keyword.h"
#include "Persistence/Models/App/Master/MasterDetails.h"
#include "Persistence/Models/App/Node/Node.h"
#include "Persistence/Models/App/Source/Source.h"

namespace Persistence {

struct SourceDetails {
    Source source;
    std::vector<Node> nodes;
    std::vector<Keyword> keywords;
    std::vector<Face> faces;
    std::optional<std::vector<MasterDetails>> mastersDetails;

    SourceDetails() = default;
    // The source with empty lists (the masters' list empty, not unset).
    explicit SourceDetails(Source source);
    SourceDetails(Source source, std::vector<Node> nodes, std::vector<Keyword> keywords, std::vector<Face> faces,
                  std::optional<std::vector<MasterDetails>> mastersDetails);

    static constexpr const char* databaseTableName = "sourceDetails";
    struct Columns {
        static constexpr const char* nodes = "nodes";
        static constexpr const char* keywords = "keywords";
        static constexpr const char* mastersDetails = "mastersDetails";
        static constexpr const char* faces = "faces";
    };

    // The source from the row's own columns, each list from the rows carried
    // under its name; "nodes", "keywords" and "faces" are required.
    using Carried = std::map<std::string, std::vector<CorePersistence::Row>>;
    static SourceDetails decode(const CorePersistence::Row& sourceRow, const Carried& carried,
                                const std::optional<std::vector<MasterDetails>>& mastersDetails = std::nullopt);
};

void to_json(Platform::JSON& j, const SourceDetails& d);
void from_json(const Platform::JSON& j, SourceDetails& d);

} // namespace Persistence
