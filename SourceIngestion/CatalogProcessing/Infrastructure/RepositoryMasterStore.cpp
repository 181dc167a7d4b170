/*
 * Adapts a shared MasterRepository to the MasterStore interface, so callers holding a store do not
 * depend on the repository type. Each call goes straight to the repository; results that come back
 * in the repository's own structs are moved field by field into the store's types, the others are
 * returned as they are. The adapter adds no transaction, lock or error handling, so an exception
 * from the repository reaches the caller unchanged.
 */
#include "SourceIngestion/CatalogProcessing/Infrastructure/RepositoryMasterStore.h"

#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterRepository.h"

namespace SourceIngestion {

namespace {

class RepositoryMasterStore final : public MasterStore {
public:
    // The pointer must not be null: the methods dereference it without a check.
    explicit RepositoryMasterStore(std::shared_ptr<MasterRepository> repository) : repository_(std::move(repository)) {}
    SavedMaster save(const MasterAggregate& master, const std::vector<VersionAggregate>& versions) override {
        auto saved = repository_->save(master, versions);
        // Fields are matched by position, so this order has to follow SavedMaster.
        return SavedMaster{std::move(saved.masterAggregate), std::move(saved.versionsAggregates),
                           std::move(saved.renderSignatureChangedVersionsUuids)};
    }
    SavedMasterAndStructures save(const MasterAggregate& master, const std::vector<VersionAggregate>& versions,
                                  const StructuresOfVersions& structuresOf) override {
        auto saved = repository_->save(master, versions, structuresOf);
        // The master part is nested in the repository's result and is rebuilt here as a
        // SavedMaster, beside the structures.
        return SavedMasterAndStructures{SavedMaster{std::move(saved.master.masterAggregate),
                                                    std::move(saved.master.versionsAggregates),
                                                    std::move(saved.master.renderSignatureChangedVersionsUuids)},
                                        std::move(saved.structures)};
    }
    std::optional<MasterAggregate> getMasterAggregate(const std::string& uuid) override {
        return repository_->getMasterAggregate(uuid);
    }
    std::vector<VersionAggregate> getVersionAggregates(const std::string& masterUuid) override {
        return repository_->getVersionsAggregates(masterUuid);
    }
    std::vector<StructureOfVersionAggregate> save(const std::vector<StructureOfVersionAggregate>& structures,
                                                  const std::string& sourceUuid) override {
        // The repository takes the source uuid first, the reverse of this method's order.
        return repository_->save(sourceUuid, structures);
    }
    void updateMetadata(const std::string& masterUuid, const MasterEditFields& editFields,
                        const std::vector<VersionAggregate>& versions) override {
        // The refresh without structures yields no result; the overload below returns the
        // structures it is handed back.
        repository_->refreshMetadata(masterUuid, editFields, versions);
    }
    std::vector<StructureOfVersionAggregate> updateMetadata(const std::string& masterUuid,
                                                            const MasterEditFields& editFields,
                                                            const std::vector<VersionAggregate>& versions,
                                                            const std::string& sourceUuid,
                                                            const StructuresOfVersions& structuresOf) override {
        return repository_->refreshMetadata(masterUuid, editFields, versions, sourceUuid, structuresOf);
    }

private:
    std::shared_ptr<MasterRepository> repository_;
};

} // namespace

// The store shares ownership of the repository and keeps it alive for as long as the store lives.
std::shared_ptr<MasterStore> makeRepositoryMasterStore(std::shared_ptr<MasterRepository> repository) {
    return std::make_shared<RepositoryMasterStore>(std::move(repository));
}

} // namespace SourceIngestion
