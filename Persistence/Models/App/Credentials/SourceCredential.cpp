#include "Persistence/Models/App/Credentials/SourceCredential.h"

namespace Persistence {

SourceCredential::SourceCredential(const AuthCredential& credential, std::optional<std::int64_t> sourceId)
    : userId(credential.userId),
      accessToken(credential.accessToken),
      expiration(credential.expiration),
      sourceId(sourceId) {}

AuthCredential SourceCredential::credential() const {
    return AuthCredential{userId, accessToken, expiration, Platform::JSON::object()};
}

} // namespace Persistence
