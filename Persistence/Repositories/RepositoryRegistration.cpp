#include "Persistence/Repositories/RepositoryRegistration.h"

#include "Persistence/QuilloPersistenceModule.h"

namespace Persistence {

void registerRepositories(PersistenceModule&) {}

} // namespace Persistence
