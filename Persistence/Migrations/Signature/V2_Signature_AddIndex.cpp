/*
 * Indexes masterSignature by sourceId, so finding one source's signatures needs no full scan; an
 * existing index is kept.
 */
#include "CorePersistence/Database/Database.h"
#include "Persistence/Migrations/Signature/SignatureMigrations.h"

namespace Persistence {

void V2_Signature_AddIndex::migrate(CorePersistence::Database& db) {
    db.execute(
        "CREATE INDEX IF NOT EXISTS \"masterSignature_source_index\" ON \"masterSignature\"(\"sourceId\")");
}

} // namespace Persistence
