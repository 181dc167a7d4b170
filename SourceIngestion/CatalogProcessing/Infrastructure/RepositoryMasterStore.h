#pragma once

#include <memory>

#include "SourceIngestion/CatalogProcessing/CommandHandlers/MasterWriting.h"

namespace SourceIngestion {

class MasterRepository;

// The master handlers' writes and reads through the master repository.
std::shared_ptr<MasterStore> makeRepositoryMasterStore(std::shared_ptr<MasterRepository> repository);

} // namespace SourceIngestion
