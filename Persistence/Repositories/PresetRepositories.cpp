#include "Persistence/Repositories/PresetRepositories.h"

#include <algorithm>

#include "Shared/SourceConfiguration/AnalysisPresets.h"

namespace Persistence {

using CorePersistence::arguments;
using CorePersistence::Database;

namespace {

// Saves `preset` over the row with its presetUuid (`copyEdits` says which fields
// an edit may change) or, when there is none, as a new row; never dated later than now.
template <class Record, class CopyEdits>
Record upsertByPresetUuid(Database& db, Record preset, Platform::Date now, CopyEdits copyEdits) {
    auto row =
        CorePersistence::fetchOneWhere<Record>(db, "WHERE presetUuid = ?", arguments(preset.presetUuid));
    if (row) {
        copyEdits(*row, preset);
        row->updatedAt = now;
        CorePersistence::update(db, *row);
        return *row;
    }
    preset.id.reset();
    preset.createdAt = std::min(preset.createdAt, now);
    preset.updatedAt = now;
    CorePersistence::insert(db, preset);
    return preset;
}

} // namespace

GRDBAnalysisPresetRepository::Errors::Errors(Code code, std::string presetUuid)
    : QuilloError(code == Code::unknownBuiltin
                      ? "Not a built-in analysis preset: " + presetUuid
                      : "A built-in analysis preset cannot be deleted: " + presetUuid),
      code_(code), presetUuid_(std::move(presetUuid)) {}

std::vector<GRDBAnalysisPresetRepository::BuiltinPreset> GRDBAnalysisPresetRepository::builtinPresets() {
    auto factory = Shared::AnalysisPresets::builtin();
    auto text = [](const Shared::SourceConfigPayload& p) {
        try {
            return p.jsonString();
        } catch (...) {
            return std::string("{}"); // a preset that cannot be encoded is stored empty
        }
    };
    return {{AnalysisPreset::BuiltinId::full, "Full",
             "Every signal \u2014 faces, scores, palettes, transcription.", 0, text(factory.full)},
            {AnalysisPreset::BuiltinId::fast, "Fast", "Tags & colors. Skip people detection.", 1,
             text(factory.fast)},
            {AnalysisPreset::BuiltinId::minimal, "Minimal", "Just metadata. No AI, no proxies.", 2,
             text(factory.minimal)}};
}

AnalysisPreset GRDBAnalysisPresetRepository::factoryRecord(const std::string& presetUuid) {
    for (const auto& builtin : builtinPresets())
        if (builtin.presetUuid == presetUuid)
            return AnalysisPreset{std::nullopt,
                                  builtin.presetUuid,
                                  builtin.name,
                                  builtin.blurb,
                                  true,
                                  builtin.payloadString,
                                  builtin.sortOrder,
                                  {},
                                  {}};
    throw Errors(Errors::Code::unknownBuiltin, presetUuid);
}

std::vector<AnalysisPreset> GRDBAnalysisPresetRepository::listAll() {
    return connection_->dbPool().read([](Database& db) {
        return CorePersistence::fetchAll<AnalysisPreset>(db, "ORDER BY sortOrder, createdAt");
    });
}

std::optional<AnalysisPreset> GRDBAnalysisPresetRepository::fetch(const std::string& presetUuid) {
    return connection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchOneWhere<AnalysisPreset>(db, "WHERE presetUuid = ?",
                                                              arguments(presetUuid));
    });
}

AnalysisPreset GRDBAnalysisPresetRepository::save(AnalysisPreset preset) {
    auto now = now_();
    return connection_->dbPool().write([&](Database& db) {
        return upsertByPresetUuid(db, preset, now, [](AnalysisPreset& row, const AnalysisPreset& edited) {
            row.name = edited.name;
            row.blurb = edited.blurb;
            row.payload = edited.payload;
            row.sortOrder = edited.sortOrder;
        });
    });
}

void GRDBAnalysisPresetRepository::deletePreset(const std::string& presetUuid) {
    auto builtins = AnalysisPreset::BuiltinId::all();
    if (std::find(builtins.begin(), builtins.end(), presetUuid) != builtins.end())
        throw Errors(Errors::Code::cannotDeleteBuiltin, presetUuid);
    connection_->dbPool().write([&](Database& db) {
        CorePersistence::deleteAll<AnalysisPreset>(db, "WHERE presetUuid = ?", arguments(presetUuid));
    });
}

void GRDBAnalysisPresetRepository::resetBuiltin(const std::string& presetUuid) {
    auto factory = factoryRecord(presetUuid);
    auto now = now_();
    connection_->dbPool().write([&](Database& db) {
        auto row =
            CorePersistence::fetchOneWhere<AnalysisPreset>(db, "WHERE presetUuid = ?", arguments(presetUuid));
        if (!row) {
            factory.createdAt = factory.updatedAt = now;
            CorePersistence::insert(db, factory);
            return;
        }
        row->name = factory.name;
        row->blurb = factory.blurb;
        row->payload = factory.payload;
        row->sortOrder = factory.sortOrder;
        row->isBuiltin = true;
        row->updatedAt = now;
        CorePersistence::update(db, *row);
    });
}

void GRDBAnalysisPresetRepository::seedBuiltins() {
    auto now = now_();
    auto builtins = builtinPresets();
    connection_->dbPool().write([&](Database& db) {
        for (const auto& builtin : builtins) {
            if (CorePersistence::fetchOneWhere<AnalysisPreset>(db, "WHERE presetUuid = ?",
                                                               arguments(builtin.presetUuid)))
                continue;
            AnalysisPreset record{std::nullopt, builtin.presetUuid,    builtin.name,      builtin.blurb,
                                  true,         builtin.payloadString, builtin.sortOrder, now,
                                  now};
            CorePersistence::insert(db, record);
        }
    });
}

GRDBExportPresetRepository::Errors::Errors(Code code, std::string presetUuid)
    : QuilloError(code == Code::missingPreset ? "No export preset " + presetUuid
                                              : "A built-in export preset cannot be deleted: " + presetUuid),
      code_(code), presetUuid_(std::move(presetUuid)) {}

std::vector<ExportPresetRecord> GRDBExportPresetRepository::listAll() {
    return connection_->dbPool().read([](Database& db) {
        return CorePersistence::fetchAll<ExportPresetRecord>(db,
                                                             "ORDER BY isBuiltin DESC, sortOrder, createdAt");
    });
}

std::optional<ExportPresetRecord> GRDBExportPresetRepository::fetch(const std::string& presetUuid) {
    return connection_->dbPool().read([&](Database& db) {
        return CorePersistence::fetchOneWhere<ExportPresetRecord>(db, "WHERE presetUuid = ?",
                                                                  arguments(presetUuid));
    });
}

ExportPresetRecord GRDBExportPresetRepository::save(ExportPresetRecord preset) {
    auto now = now_();
    return connection_->dbPool().write([&](Database& db) {
        return upsertByPresetUuid(db, preset, now,
                                  [](ExportPresetRecord& row, const ExportPresetRecord& edited) {
                                      row.name = edited.name;
                                      row.isBuiltin = edited.isBuiltin;
                                      row.payload = edited.payload;
                                      row.sortOrder = edited.sortOrder;
                                  });
    });
}

void GRDBExportPresetRepository::deletePreset(const std::string& presetUuid) {
    connection_->dbPool().write([&](Database& db) {
        auto row = CorePersistence::fetchOneWhere<ExportPresetRecord>(db, "WHERE presetUuid = ?",
                                                                      arguments(presetUuid));
        if (!row)
            throw Errors(Errors::Code::missingPreset, presetUuid);
        if (row->isBuiltin)
            throw Errors(Errors::Code::cannotDeleteBuiltin, presetUuid);
        CorePersistence::deleteOne<ExportPresetRecord>(db, *row->id);
    });
}

void GRDBExportPresetRepository::markUsed(const std::string& presetUuid, Platform::Date at) {
    connection_->dbPool().write([&](Database& db) {
        auto row = CorePersistence::fetchOneWhere<ExportPresetRecord>(db, "WHERE presetUuid = ?",
                                                                      arguments(presetUuid));
        if (!row)
            throw Errors(Errors::Code::missingPreset, presetUuid);
        row->lastUsedAt = at;
        CorePersistence::update(db, *row);
    });
}

std::optional<ExportPresetRecord> GRDBExportPresetRepository::mostRecentlyUsed() {
    return connection_->dbPool().read([](Database& db) {
        return CorePersistence::fetchOneWhere<ExportPresetRecord>(
            db, "WHERE lastUsedAt IS NOT NULL ORDER BY lastUsedAt DESC");
    });
}

} // namespace Persistence
