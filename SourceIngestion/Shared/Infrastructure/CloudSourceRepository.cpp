#include "SourceIngestion/Shared/Infrastructure/CloudSourceRepository.h"

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/UserAuthorization.h"

namespace SourceIngestion {

using CorePersistence::Database;

GRDBCloudSourceRepository::GRDBCloudSourceRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection,
                                                     Persistence::SourceCredentialStore store)
    : connection_(std::move(connection)), store_(std::move(store)) {}

std::optional<SourceCredentialsAggregate> GRDBCloudSourceRepository::credentials(const std::string& forSourceUuid) {
    // A write: a token an older version left in the row moves into the keychain.
    auto found = connection_->dbPool().write([&](Database& db) { return store_.credential(db, forSourceUuid); });
    if (!found)
        return std::nullopt;
    return SourceCredentialsAggregate{*found, forSourceUuid};
}

void GRDBCloudSourceRepository::save(const SourceCredentialsAggregate& aggregate) {
    connection_->dbPool().write([&](Database& db) {
        auto credential = aggregate.credentials;
        if (!credential.sourceId)
            credential.sourceId = db.fetchValue<std::int64_t>("SELECT \"id\" FROM \"source\" WHERE \"internalUuid\" = ?",
                                                              CorePersistence::arguments(aggregate.sourceUuid));
        store_.save(db, credential);
    });
}

CloudSourceService::CloudSourceService(std::shared_ptr<CloudSourceRepository> cloudSourceRepository)
    : cloudSourceRepository_(std::move(cloudSourceRepository)) {}

void CloudSourceService::loadCredentials(CatalogReader& into, const std::optional<Persistence::Source>& source) {
    if (!source)
        return;
    auto stored = cloudSourceRepository_->credentials(source->internalUuid());
    if (!stored)
        return;
    if (auto authorizing = std::dynamic_pointer_cast<HasUserAuthorization>(into.catalogHelper()))
        authorizing->setAuthCredential(stored->credentials.credential());
}

void CloudSourceService::saveCredentials(CatalogReader& from, const Persistence::Source& source) {
    auto authorizing = std::dynamic_pointer_cast<HasUserAuthorization>(from.catalogHelper());
    if (!authorizing)
        return;
    auto current = authorizing->authCredential();
    if (!current)
        return;
    cloudSourceRepository_->save({Persistence::SourceCredential(*current, source.id), source.internalUuid()});
}

} // namespace SourceIngestion
