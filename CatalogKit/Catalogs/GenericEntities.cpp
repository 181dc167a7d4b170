#include "CatalogKit/Catalogs/GenericEntities.h"

#include <algorithm>
#include <cctype>

#include "CorePersistence/Database/Database.h"

namespace CatalogKit {

std::string GenericEntity::lookupKey() const {
    return category.value_or("") + ":" + reference;
}

std::string GenericEntity::description() const {
    return "GenericEntity(" + std::to_string(id_local) + ", " + uuid.uuidString() + ", " + lookupKey() + ")";
}

std::optional<std::int64_t> GenericEntityGeneratorProtocol::lastLocalId(CorePersistence::Database& db) const {
    auto plain = [](const std::string& name) {
        return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '_';
        });
    };
    // The names come from the writer's own table list; anything else is refused.
    if (!plain(localIdColumn()) || !plain(tableName()))
        return std::nullopt;
    try {
        return db.fetchValue<std::int64_t>("SELECT MAX(\"" + localIdColumn() + "\") FROM \"" + tableName() + "\"");
    } catch (...) {
        return std::nullopt;
    }
}

GenericEntityGenerator::GenericEntityGenerator()
    : queue_("io.tavik.GEG.EntityGenerator", Platform::DispatchQueue::Attributes::concurrent) {}

GenericEntityGenerator::GenericEntityGenerator(const std::vector<const GenericEntityGeneratorProtocol*>& structure,
                                               CorePersistence::Database& database)
    : GenericEntityGenerator() {
    for (const auto* table : structure)
        if (table)
            if (auto last = table->lastLocalId(database))
                counts_[table->tableName()] = *last;
}

std::int64_t GenericEntityGenerator::nextCount(const std::string& category) {
    return ++counts_[category];
}

std::int64_t GenericEntityGenerator::nextEntityId() {
    return queue_.sync(Platform::DispatchWorkItemFlags::barrier, [this] { return ++_unlabelledCount; });
}

std::int64_t GenericEntityGenerator::currentEntityId() const {
    return queue_.sync([this] { return _unlabelledCount; });
}

GenericEntity GenericEntityGenerator::makeEntity(const std::string& reference, const std::optional<std::string>& category,
                                                 const std::optional<std::string>& data) {
    return queue_.sync(Platform::DispatchWorkItemFlags::barrier, [&] {
        const std::string c = category.value_or("NULL_CATEGORY");
        GenericEntity entity;
        entity.id_local = nextCount(c);
        entity.reference = reference;
        entity.category = c;
        entity.data = data;
        lookup_[entity.lookupKey()] = entity;
        entitiesByCategories_[c].push_back(entity);
        return entity;
    });
}

void GenericEntityGenerator::reset() {
    queue_.sync(Platform::DispatchWorkItemFlags::barrier, [this] {
        counts_.clear();
        lookup_.clear();
        entitiesByCategories_.clear();
        _unlabelledCount = 0;
    });
}

std::optional<GenericEntity> GenericEntityGenerator::entity(const std::string& forReference,
                                                            const std::optional<std::string>& category) const {
    return queue_.sync([&]() -> std::optional<GenericEntity> {
        auto it = lookup_.find(category.value_or("") + ":" + forReference);
        if (it == lookup_.end())
            return std::nullopt;
        return it->second;
    });
}

bool GenericEntityGenerator::removeEntity(const GenericEntity& entity) {
    return queue_.sync(Platform::DispatchWorkItemFlags::barrier, [&] {
        lookup_.erase(entity.lookupKey());
        if (!entity.category)
            return false;
        auto list = entitiesByCategories_.find(*entity.category);
        if (list == entitiesByCategories_.end())
            return false;
        auto it = std::find_if(list->second.begin(), list->second.end(), [&](const GenericEntity& e) {
            return e.id_local == entity.id_local && e.category == entity.category && e.reference == entity.reference;
        });
        if (it == list->second.end())
            return false;
        list->second.erase(it);
        return true;
    });
}

std::size_t GenericEntityGenerator::categoryCount() const {
    return queue_.sync([this] {
        return std::size_t(std::count_if(entitiesByCategories_.begin(), entitiesByCategories_.end(),
                                         [](const auto& entry) { return !entry.second.empty(); }));
    });
}

std::size_t GenericEntityGenerator::entityCount(const std::string& inCategory) const {
    return queue_.sync([&]() -> std::size_t {
        auto it = entitiesByCategories_.find(inCategory);
        return it == entitiesByCategories_.end() ? 0 : it->second.size();
    });
}

std::string conversionReference(const MasterDefinition& master) {
    if (auto name = master.fileName())
        return *name;
    return "Master(uuid:" + master.uuid();
}

std::optional<std::string> preferredFileName(const MasterDefinition& master) {
    if (auto original = master.originalFileName())
        return original;
    return master.fileName();
}

} // namespace CatalogKit
