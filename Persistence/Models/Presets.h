#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

using CorePersistence::column;

// A named set of analysis settings (table "analysisPreset").
struct AnalysisPreset {
    struct BuiltinId {
        static constexpr const char* full = "builtin.full";
        static constexpr const char* fast = "builtin.fast";
        static constexpr const char* minimal = "builtin.minimal";
        static std::vector<std::string> all() { return {full, fast, minimal}; }
    };

    std::optional<std::int64_t> id;
    std::string presetUuid;
    std::string name;
    std::string blurb;
    bool isBuiltin = false;
    std::string payload;
    std::int64_t sortOrder = 0;
    Platform::Date createdAt{};
    Platform::Date updatedAt{};

    static constexpr const char* databaseTableName = "analysisPreset";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* presetUuid = "presetUuid";
        static constexpr const char* name = "name";
        static constexpr const char* blurb = "blurb";
        static constexpr const char* isBuiltin = "isBuiltin";
        static constexpr const char* payload = "payload";
        static constexpr const char* sortOrder = "sortOrder";
        static constexpr const char* createdAt = "createdAt";
        static constexpr const char* updatedAt = "updatedAt";
    };
    static auto databaseColumns() {
        using P = AnalysisPreset;
        return std::tuple{column(Columns::id, &P::id),
                          column(Columns::presetUuid, &P::presetUuid),
                          column(Columns::name, &P::name),
                          column(Columns::blurb, &P::blurb),
                          column(Columns::isBuiltin, &P::isBuiltin),
                          column(Columns::payload, &P::payload),
                          column(Columns::sortOrder, &P::sortOrder),
                          column(Columns::createdAt, &P::createdAt),
                          column(Columns::updatedAt, &P::updatedAt)};
    }
    bool operator==(const AnalysisPreset&) const = default;
};

// A named set of export settings (table "exportPreset").
struct ExportPresetRecord {
    std::optional<std::int64_t> id;
    std::string presetUuid;
    std::string name;
    bool isBuiltin = false;
    std::string payload;
    std::int64_t sortOrder = 0;
    std::optional<Platform::Date> lastUsedAt;
    Platform::Date createdAt{};
    Platform::Date updatedAt{};

    static constexpr const char* databaseTableName = "exportPreset";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* presetUuid = "presetUuid";
        static constexpr const char* name = "name";
        static constexpr const char* isBuiltin = "isBuiltin";
        static constexpr const char* payload = "payload";
        static constexpr const char* sortOrder = "sortOrder";
        static constexpr const char* lastUsedAt = "lastUsedAt";
        static constexpr const char* createdAt = "createdAt";
        static constexpr const char* updatedAt = "updatedAt";
    };
    static auto databaseColumns() {
        using P = ExportPresetRecord;
        return std::tuple{column(Columns::id, &P::id),
                          column(Columns::presetUuid, &P::presetUuid),
                          column(Columns::name, &P::name),
                          column(Columns::isBuiltin, &P::isBuiltin),
                          column(Columns::payload, &P::payload),
                          column(Columns::sortOrder, &P::sortOrder),
                          column(Columns::lastUsedAt, &P::lastUsedAt),
                          column(Columns::createdAt, &P::createdAt),
                          column(Columns::updatedAt, &P::updatedAt)};
    }
    bool operator==(const ExportPresetRecord&) const = default;
};

} // namespace Persistence
