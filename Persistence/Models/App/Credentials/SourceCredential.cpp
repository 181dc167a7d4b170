#include "Persistence/Models/App/Credentials/SourceCredential.h"

#include "Persistence/Models/App/Source/Source.h"

namespace Persistence {

SourceCredential::SourceCredential(const AuthCredential& credential, std::optional<std::int64_t> sourceId)
    : userId(credential.userId),
      accessToken(credential.accessToken),
      expiration(credential.expiration),
      sourceId(sourceId) {}

SourceCredential::SourceCredential(const AuthCredential& credential, const Source& source)
    : SourceCredential(credential, source.id) {}

const Association& SourceCredential::source() {
    static const Association association = Association::belongsTo("source", "source", "sourceId");
    return association;
}

AuthCredential SourceCredential::credential() const {
    return AuthCredential{userId, accessToken, expiration, Platform::JSON::object()};
}

} // namespace Persistence
