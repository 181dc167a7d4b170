#pragma once

// The account credential of a cloud source (table "sourceCredential"), one
// per source. The access token is a secret: it lives in the keychain (see
// SourceCredentialStore), and the record never writes it into its row.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

class Source;

// A cloud connector's credential.
struct AuthCredential {
    std::string userId;
    std::string accessToken;
    Platform::Date expiration{};
    Platform::JSON metadata = Platform::JSON::object();
};

struct SourceCredential {
    std::optional<std::int64_t> id;
    std::string userId;
    std::string accessToken;
    Platform::Date expiration{};
    std::optional<std::int64_t> sourceId;

    // What the row's "accessToken" column holds: empty once the token is in
    // the keychain; a credential written by an older version holds the
    // token itself there.
    std::string storedAccessToken;

    SourceCredential() = default;
    // userId, token and expiry of the credential (its metadata is not kept), for the source with that id.
    SourceCredential(const AuthCredential& credential, std::optional<std::int64_t> sourceId);
    SourceCredential(const AuthCredential& credential, const Source& source);

    // The connector credential, with empty metadata.
    AuthCredential credential() const;

    static constexpr const char* databaseTableName = "sourceCredential";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* userId = "userId";
        static constexpr const char* accessToken = "accessToken";
        static constexpr const char* expiration = "expiration";
        static constexpr const char* sourceId = "sourceId";
    };
    // At most one credential per source: rows are found by their source, and
    // an insertion leaves the value's id absent.
    static std::vector<std::string> databasePrimaryKey() { return {Columns::sourceId}; }
    static auto databaseColumns() {
        using CorePersistence::column;
        using C = SourceCredential;
        return std::tuple{column(Columns::id, &C::id), column(Columns::userId, &C::userId),
                          column(Columns::accessToken, &C::storedAccessToken),
                          column(Columns::expiration, &C::expiration), column(Columns::sourceId, &C::sourceId)};
    }

    // To the source by sourceId.
    static const Association& source();

    friend bool operator==(const SourceCredential&, const SourceCredential&) = default;
};

} // namespace Persistence
