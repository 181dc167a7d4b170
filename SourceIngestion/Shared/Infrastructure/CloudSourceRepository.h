#pragma once

// The credentials of cloud sources: the row in the application database and
// the access token in the keychain (never in the row, never in a log).

#include <memory>
#include <optional>
#include <string>

#include "Persistence/Models/App/Credentials/SourceCredential.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Repositories/SourceCredentialStore.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"

namespace CorePersistence {
class GRDBConnection;
}

namespace SourceIngestion {

class CatalogReader;

class CloudSourceRepository {
public:
    virtual ~CloudSourceRepository() = default;
    virtual std::optional<SourceCredentialsAggregate> credentials(const std::string& forSourceUuid) = 0;
    virtual void save(const SourceCredentialsAggregate& aggregate) = 0;
};

class GRDBCloudSourceRepository final : public CloudSourceRepository {
public:
    GRDBCloudSourceRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection,
                              Persistence::SourceCredentialStore store = Persistence::SourceCredentialStore());

    std::optional<SourceCredentialsAggregate> credentials(const std::string& forSourceUuid) override;
    // Throws when no source has the aggregate's uuid: a credential is never
    // kept without its source.
    void save(const SourceCredentialsAggregate& aggregate) override;

private:
    std::shared_ptr<CorePersistence::GRDBConnection> connection_;
    Persistence::SourceCredentialStore store_;
};

// Moves credentials between the store and a reader's helper.
class CloudSourceService {
public:
    explicit CloudSourceService(std::shared_ptr<CloudSourceRepository> cloudSourceRepository);

    void loadCredentials(CatalogReader& into, const std::optional<Persistence::Source>& source);
    void saveCredentials(CatalogReader& from, const Persistence::Source& source);

private:
    std::shared_ptr<CloudSourceRepository> cloudSourceRepository_;
};

} // namespace SourceIngestion
