#include "Persistence/Models/App/Representation/LastRepresentationEdits.h"

#include "CorePersistence/Database/Database.h"

namespace Persistence::LastRepresentationEdits {

std::string selectionSQL() {
    return "\"representation\".\"id\", \"representation\".\"externalId\", \"representation\".\"lastEditedDate\", "
           "\"representation\".\"lastMetadataSyncDate\", \"representation\".\"changeTag\"";
}

const Association& master() {
    static const Association a = Association::belongsTo("master", "master", "masterId");
    return a;
}

std::string requestSQL() {
    return "SELECT " + selectionSQL() + ", \"master\".\"externalId\" AS \"masterExternalId\" FROM \"representation\"" +
           master().joinSQL("representation", true);
}

LastRepresentationEdit decode(const CorePersistence::Row& row) {
    if (row.count() < 6)
        throw CorePersistence::RowDecodingError("a version snapshot row needs 6 columns, it has " +
                                                std::to_string(row.count()));
    LastRepresentationEdit e;
    e.id = row.get<std::optional<std::int64_t>>(IndexesColumns::id);
    e.externalId = row.get<std::string>(IndexesColumns::externalId);
    e.lastEditedDate = row.get<std::optional<Platform::Date>>(IndexesColumns::lastEditedDate);
    e.lastMetadataSyncDate = row.get<std::optional<Platform::Date>>(IndexesColumns::lastMetadataSyncDate);
    e.changeTag = row.get<std::optional<std::int64_t>>(IndexesColumns::changeTag);
    e.masterExternalId = row.get<std::string>(IndexesColumns::masterExternalId);
    return e;
}

LastRepresentationEdit fromVersion(const VersionDefinition& version) {
    LastRepresentationEdit e;
    e.externalId = version.identifier;
    e.masterExternalId = version.masterIdentifier;
    e.lastEditedDate = version.lastEditedDate;
    if (version.editable) {
        e.lastMetadataSyncDate = version.editable->lastMetadataSyncDate;
        e.changeTag = version.editable->changeTag;
    }
    return e;
}

} // namespace Persistence::LastRepresentationEdits
