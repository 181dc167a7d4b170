#pragma once

#include <memory>
#include <typeinfo>

#include "CorePersistence/Records/Record.h"

namespace Persistence {

// A record of any record type, so that records of several tables can be
// saved in one transaction. The record's id is written back after an insert
// and can be read through as<T>().
class AnyEntity {
public:
    template <CorePersistence::Record T>
    AnyEntity(T record) : model_(std::make_shared<Model<T>>(std::move(record))) {}

    void save(CorePersistence::Database& db) { model_->save(db); }

    // The record when it is a T, else null.
    template <CorePersistence::Record T> const T* as() const {
        auto* m = dynamic_cast<const Model<T>*>(model_.get());
        return m ? &m->record : nullptr;
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual void save(CorePersistence::Database& db) = 0;
    };
    template <typename T> struct Model final : Concept {
        explicit Model(T r) : record(std::move(r)) {}
        void save(CorePersistence::Database& db) override { CorePersistence::save(db, record); }
        T record;
    };
    std::shared_ptr<Concept> model_;
};

} // namespace Persistence
