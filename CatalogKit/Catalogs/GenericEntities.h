#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/UUID.h"

namespace CorePersistence {
class Database;
}

namespace CatalogKit {

// Marks a value produced for a target catalog.
class CatalogEntity {
public:
    virtual ~CatalogEntity() = default;
};

// One object a catalog writer created. Ordered by its data alone.
struct GenericEntity : CatalogEntity {
    std::int64_t id_local = 0;
    Platform::UUID uuid;
    std::string reference;
    std::optional<std::string> category;
    std::optional<std::string> data;

    // "<category>:<reference>", the category empty when absent.
    std::string lookupKey() const;
    friend bool operator==(const GenericEntity& a, const GenericEntity& b) {
        return a.id_local == b.id_local && a.uuid == b.uuid && a.reference == b.reference && a.category == b.category &&
               a.data == b.data;
    }
    friend bool operator<(const GenericEntity& a, const GenericEntity& b) {
        return a.data.value_or("") < b.data.value_or("");
    }
    std::string description() const;
};

class CatalogEntityGenerator {
public:
    virtual ~CatalogEntityGenerator() = default;
    virtual std::int64_t nextEntityId() = 0;
    virtual std::int64_t currentEntityId() const = 0;
    virtual GenericEntity makeEntity(const std::string& reference, const std::optional<std::string>& category,
                                     const std::optional<std::string>& data) = 0;
};

// The table structure of a target database catalog, one value per table.
class GenericEntityGeneratorProtocol {
public:
    virtual ~GenericEntityGeneratorProtocol() = default;
    // The table's name, used as the category.
    virtual std::string tableName() const = 0;
    // The table's primary-key column.
    virtual std::string localIdColumn() const = 0;
    // The largest local id the table holds; none when empty or unreadable.
    virtual std::optional<std::int64_t> lastLocalId(CorePersistence::Database& db) const;
};

// Numbers, indexes and withdraws the objects a writer creates. Any thread may
// call it: writes run as barrier blocks on its concurrent queue.
class GenericEntityGenerator : public CatalogEntityGenerator {
public:
    GenericEntityGenerator();
    // Each listed table's category continues after the table's largest id.
    GenericEntityGenerator(const std::vector<const GenericEntityGeneratorProtocol*>& structure,
                           CorePersistence::Database& database);

    std::int64_t nextEntityId() override;
    std::int64_t currentEntityId() const override;
    GenericEntity makeEntity(const std::string& reference, const std::optional<std::string>& category,
                             const std::optional<std::string>& data) override;
    void reset();
    std::optional<GenericEntity> entity(const std::string& forReference, const std::optional<std::string>& category) const;
    bool removeEntity(const GenericEntity& entity);
    std::size_t categoryCount() const;
    std::size_t entityCount(const std::string& inCategory) const;

private:
    std::int64_t nextCount(const std::string& category);

    std::map<std::string, std::int64_t> counts_;
    std::map<std::string, GenericEntity> lookup_;
    std::map<std::string, std::vector<GenericEntity>> entitiesByCategories_;
    std::int64_t _unlabelledCount = 0;
    Platform::DispatchQueue queue_;
};

// The master's file name, else "Master(uuid:" and its uuid.
std::string conversionReference(const MasterDefinition& master);
std::optional<std::string> preferredFileName(const MasterDefinition& master);

} // namespace CatalogKit
