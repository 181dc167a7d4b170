#include "Persistence/Repositories/SourceCredentialStore.h"

#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/QuilloError.h"

namespace Persistence {

using CorePersistence::arguments;
using CorePersistence::Database;

SourceCredentialStore::SourceCredentialStore() : keychain_(keychainService) {}

SourceCredentialStore::SourceCredentialStore(Platform::Keychain keychain) : keychain_(std::move(keychain)) {}

std::string SourceCredentialStore::account(Database& db, std::int64_t sourceId) {
    auto uuid = db.fetchValue<std::string>("SELECT \"internalUuid\" FROM \"source\" WHERE \"id\" = ?",
                                           arguments(sourceId));
    if (uuid && !uuid->empty())
        return "source." + *uuid;
    return "source-id." + std::to_string(sourceId);
}

void SourceCredentialStore::save(Database& db, const SourceCredential& credential) const {
    if (!credential.sourceId)
        throw Platform::QuilloError("A source credential without a source cannot be stored");
    auto row = credential;
    row.id.reset();
    row.storedAccessToken.clear();
    CorePersistence::insert(db, row);
    keychain_.set(credential.accessToken, account(db, *credential.sourceId));
}

SourceCredential SourceCredentialStore::withToken(Database& db, SourceCredential row) const {
    if (!row.sourceId) {
        row.accessToken = row.storedAccessToken;
        return row;
    }
    const auto name = account(db, *row.sourceId);
    if (!row.storedAccessToken.empty()) {
        row.accessToken = row.storedAccessToken;
        try {
            keychain_.set(row.accessToken, name);
        } catch (const Platform::KeychainError&) {
            // Still readable from the column; moved on a later read.
            return row;
        }
        db.execute("UPDATE \"sourceCredential\" SET \"accessToken\" = '' WHERE \"sourceId\" = ?",
                   arguments(*row.sourceId));
        row.storedAccessToken.clear();
        return row;
    }
    row.accessToken = keychain_.string(name).value_or(std::string());
    return row;
}

std::optional<SourceCredential> SourceCredentialStore::credential(Database& db, std::int64_t sourceId) const {
    auto row = CorePersistence::fetchOneWhere<SourceCredential>(db, "WHERE \"sourceId\" = ?", arguments(sourceId));
    if (!row)
        return std::nullopt;
    return withToken(db, std::move(*row));
}

std::optional<SourceCredential> SourceCredentialStore::credential(Database& db,
                                                                  const std::string& sourceInternalUuid) const {
    auto rows = CorePersistence::fetchAllSQL<SourceCredential>(
        db,
        "SELECT \"sourceCredential\".* FROM \"sourceCredential\"" +
            SourceCredential::source().joinSQL("sourceCredential", true) +
            " WHERE \"source\".\"internalUuid\" = ? LIMIT 1",
        arguments(sourceInternalUuid));
    if (rows.empty())
        return std::nullopt;
    return withToken(db, std::move(rows.front()));
}

void SourceCredentialStore::remove(Database& db, std::int64_t sourceId) const {
    const auto name = account(db, sourceId);
    db.execute("DELETE FROM \"sourceCredential\" WHERE \"sourceId\" = ?", arguments(sourceId));
    keychain_.remove(name);
}

} // namespace Persistence
