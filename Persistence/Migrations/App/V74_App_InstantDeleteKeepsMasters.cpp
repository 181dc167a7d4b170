#include "Persistence/Migrations/App/AppMigrations.h"

namespace Persistence {

// master.instantId is NOT NULL ON CONFLICT REPLACE with ON DELETE SET NULL,
// but a foreign-key action does not go through the conflict clause: deleting
// an instant that masters point at failed on the NOT NULL constraint. The
// triggers move those masters back into the default instant before the row
// goes, in the deleting statement itself, whether foreign keys are enforced or
// not; and they keep the default instant, which every such move relies on.
void V74_App_InstantDeleteKeepsMasters::migrate(Database& db) {
    db.execute("CREATE TRIGGER IF NOT EXISTS \"instant_delete_movesMastersToDefault\"\n"
               "BEFORE DELETE ON \"instant\" WHEN OLD.\"id\" <> -1\n"
               "BEGIN\n"
               "UPDATE \"master\" SET \"instantId\" = -1 WHERE \"instantId\" = OLD.\"id\";\n"
               "END");
    db.execute("CREATE TRIGGER IF NOT EXISTS \"instant_delete_keepsDefault\"\n"
               "BEFORE DELETE ON \"instant\" WHEN OLD.\"id\" = -1\n"
               "BEGIN\n"
               "SELECT RAISE(ABORT, 'the default instant cannot be deleted');\n"
               "END");
}

} // namespace Persistence
