#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/QuilloError.h"

namespace Platform {

using JSON = nlohmann::json;
using OrderedJSON = nlohmann::ordered_json;

// A value that could not be decoded: the coding path and what was wrong.
class DecodingError : public QuilloError {
public:
    enum class Code { dataCorrupted, keyNotFound, typeMismatch };
    DecodingError(Code code, std::string description) : QuilloError(std::move(description)), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

class EncodingError : public QuilloError {
public:
    using QuilloError::QuilloError;
};

// Decodes T from JSON text; every failure becomes a DecodingError.
template <typename T> T decodeJSON(std::string_view text) {
    try {
        return JSON::parse(text).get<T>();
    } catch (const DecodingError&) {
        throw;
    } catch (const nlohmann::json::out_of_range& e) {
        throw DecodingError(DecodingError::Code::keyNotFound, e.what());
    } catch (const nlohmann::json::type_error& e) {
        throw DecodingError(DecodingError::Code::typeMismatch, e.what());
    } catch (const std::exception& e) {
        throw DecodingError(DecodingError::Code::dataCorrupted, e.what());
    }
}

template <typename T> std::string encodeJSON(const T& value) {
    try {
        return JSON(value).dump();
    } catch (const std::exception& e) {
        throw EncodingError(e.what());
    }
}

// The value under key, or empty when the key is missing or null.
template <typename T> std::optional<T> decodeIfPresent(const JSON& object, const std::string& key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return it->get<T>();
}

// Writes key only when value is present, like an encoder that skips nil.
template <typename T>
void encodeIfPresent(JSON& object, const std::string& key, const std::optional<T>& value) {
    if (value)
        object[key] = *value;
}

} // namespace Platform

namespace nlohmann {

// Optional values encode as null when absent.
template <typename T> struct adl_serializer<std::optional<T>> {
    static void to_json(json& j, const std::optional<T>& value) {
        if (value)
            j = *value;
        else
            j = nullptr;
    }
    static void from_json(const json& j, std::optional<T>& value) {
        if (j.is_null())
            value.reset();
        else
            value = j.get<T>();
    }
};

// Dates encode as seconds since the 2001 reference date, as stored documents expect.
template <> struct adl_serializer<Platform::Date> {
    static void to_json(json& j, const Platform::Date& date) {
        j = Platform::timeIntervalSinceReferenceDate(date);
    }
    static void from_json(const json& j, Platform::Date& date) {
        date = Platform::dateWithTimeIntervalSinceReferenceDate(j.get<double>());
    }
};

} // namespace nlohmann
