#pragma once

#include <type_traits>

#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

// The keyed form of a record: its coding keys, absent optionals left out.
template <CorePersistence::Record T> Platform::JSON keyedJSON(const T& record) {
    Platform::JSON j = Platform::JSON::object();
    CorePersistence::detail::forEachColumn(T::databaseColumns(), [&](const auto& c) {
        using M = std::remove_cvref_t<decltype(record.*(c.member))>;
        if constexpr (CorePersistence::detail::IsOptional<M>::value) {
            if (record.*(c.member))
                j[c.name] = *(record.*(c.member));
        } else {
            j[c.name] = record.*(c.member);
        }
    });
    return j;
}

// A record from its keyed form: a missing key leaves an optional absent, a
// missing required key is a decoding error.
template <CorePersistence::Record T> T fromKeyedJSON(const Platform::JSON& j) {
    return CorePersistence::recordFromJSON<T>(j);
}

} // namespace Persistence
