// Another application's SQLite catalog, opened read-only the way every
// catalog reader opens one (in place, or copied first when the first byte
// says so), then asked the counting and listing statements of each kind.
#include "CatalogKit/ApplePhotos/ApplePhotosCatalogHelperConstants.h"
#include "CatalogKit/Catalogs/CatalogErrors.h"
#include "CatalogKit/Lightroom/LightroomCatalogHelperConstants.h"
#include "CatalogKit/Luminar/LuminarCatalogHelperConstants.h"
#include "CatalogKit/tests/SQLiteCatalogFixtures.h"
#include "CorePersistence/Database/DatabaseError.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

struct Statement {
    const char* sql;
    const char* column;
};

const Statement statements[] = {
    {"SELECT name FROM sqlite_master", "name"},
    {CatalogKit::LightroomCatalogHelperStatements::_masters_simpleCountQuery, "numrows"},
    {CatalogKit::LightroomCatalogHelperStatements::_import_allSessionsIdsQuery, "id_local"},
    {CatalogKit::LuminarCatalogHelperStatements::_masters_simpleCountQuery, "numrows"},
    {CatalogKit::LuminarCatalogHelperStatements::_import_allSessionsIdsQuery, "import_date_int_64"},
    {CatalogKit::ApplePhotosCatalogHelperStatements::_masters_simpleCountQuery, "numrows"},
    {CatalogKit::ApplePhotosCatalogHelperStatements::_import_allSessionsIdsQuery, "uuid"},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const auto& path = QuilloFuzz::writeInput(data + 1, size - 1, ".lrcat");
    auto reader = CatalogKit::GRDBDatabaseCatalogHelper::make<CatalogKitTest::TestCatalogReader>(
        std::optional<std::filesystem::path>(path), path);
    if (!reader)
        return 0;
    reader->copy = data[0] & 1;
    reader->setTemporaryFolder(path.parent_path() / (path.filename().string() + ".copies"));
    try {
        if (!reader->load(CatalogKit::CatalogLoadingHint::standard))
            return 0;
        for (const auto& statement : statements)
            (void)reader->allStrings(statement.sql, statement.column);
    } catch (const CatalogKit::CatalogError&) {
    } catch (const CorePersistence::DatabaseError&) {
    }
    return 0;
}
