#pragma once

// Reads and writes source credentials with their access tokens in the
// keychain, one item per source. A token that an older version left in the
// row's column is moved into the keychain the first time it is read.

#include <cstdint>
#include <optional>
#include <string>

#include "CorePersistence/Database/Database.h"
#include "Persistence/Models/App/Credentials/SourceCredential.h"
#include "Platform/Keychain/Keychain.h"

namespace Persistence {

class SourceCredentialStore {
public:
    static constexpr const char* keychainService = "Quillo.SourceCredential";

    SourceCredentialStore();
    explicit SourceCredentialStore(Platform::Keychain keychain);

    // The keychain account of a source's token: named after the source's
    // internal uuid, so that catalogs whose sources share row ids never share
    // tokens; after the row id only for a source without one.
    static std::string account(CorePersistence::Database& db, std::int64_t sourceId);

    // Writes the row (replacing the source's earlier credential) and then the
    // token; a keychain failure throws and, inside the caller's transaction,
    // leaves the row unwritten. A credential without a source cannot be
    // stored: QuilloError.
    void save(CorePersistence::Database& db, const SourceCredential& credential) const;

    // The source's credential with its token; a token found in the column is
    // moved into the keychain and cleared from the column (kept there when
    // the keychain cannot take it). The connection must be able to write.
    std::optional<SourceCredential> credential(CorePersistence::Database& db, std::int64_t sourceId) const;
    // The credential of the source with that internal uuid.
    std::optional<SourceCredential> credential(CorePersistence::Database& db,
                                               const std::string& sourceInternalUuid) const;

    // Deletes the row and the token.
    void remove(CorePersistence::Database& db, std::int64_t sourceId) const;

private:
    SourceCredential withToken(CorePersistence::Database& db, SourceCredential row) const;

    Platform::Keychain keychain_;
};

} // namespace Persistence
