#pragma once

// Reading the members of the records stored as JSON inside commands and jobs:
// a missing or null optional member is empty, a missing or null required one
// fails with a DecodingError naming the record.

#include <optional>
#include <string>

#include "Platform/Foundation/JSON.h"

namespace MediaIO::JSONFields {

template <typename T> std::optional<T> optional(const Platform::JSON& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    return it->get<T>();
}

template <typename T> T required(const Platform::JSON& j, const char* key, const char* record) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound,
                                      std::string(record) + ": no value for key " + key);
    return it->get<T>();
}

} // namespace MediaIO::JSONFields
