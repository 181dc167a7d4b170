#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"

#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"

namespace SourceIngestion {

using CorePersistence::arguments;
using CorePersistence::Database;
using Persistence::Source;

SharedSourceRepository::SharedSourceRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection)
    : connection_(std::move(connection)) {}

std::optional<Source> SharedSourceRepository::sourceWithURL(const std::string& url) const {
    return connection_->dbPool().read(
        [&](Database& db) { return CorePersistence::fetchOneWhere<Source>(db, "WHERE \"url\" = ?", arguments(url)); });
}

std::optional<Source> SharedSourceRepository::source(const std::string& byURL) const {
    if (auto found = sourceWithURL(byURL))
        return found;
    auto path = CatalogKit::pathOfFileURLText(byURL);
    if (!path)
        return std::nullopt;
    auto text = path->string();
    if (text.empty() || text.back() == '/')
        return std::nullopt;
    return sourceWithURL(CatalogKit::fileURLText(text + "/"));
}

std::optional<Source> SharedSourceRepository::sourceByUuid(const std::string& internalUuid) const {
    return connection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchOneWhere<Source>(db, "WHERE \"internalUuid\" = ?", arguments(internalUuid));
    });
}

std::vector<Source> SharedSourceRepository::allSources() const {
    return connection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchAll<Source>(db, "WHERE \"status\" != ?",
                                                 arguments(static_cast<int>(Persistence::SourceStatus::deleted)));
    });
}

std::vector<std::string> SharedSourceRepository::folderUuids(const std::string& withParentNodeUuid) const {
    return connection_->dbPool().read([&](Database& db) {
        return db.fetchValues<std::string>(
            "SELECT \"uuid\" FROM \"finderFile\" WHERE \"parentNodeUuid\" = ? AND \"type\" = 0",
            arguments(withParentNodeUuid));
    });
}

std::optional<CatalogKit::CatalogQuickFingerprint> lastIngestionQuickFingerprint(const Source& source) {
    if (!source.lastIngestionFingerprint)
        return std::nullopt;
    try {
        return CatalogKit::CatalogQuickFingerprint::fromJSON(*source.lastIngestionFingerprint);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace SourceIngestion
