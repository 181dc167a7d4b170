#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "Persistence/Models/Presets.h"
#include "Platform/Foundation/QuilloError.h"

namespace Persistence {

class AnalysisPresetRepository {
public:
    virtual ~AnalysisPresetRepository() = default;
    virtual std::vector<AnalysisPreset> listAll() = 0;
    virtual std::optional<AnalysisPreset> fetch(const std::string& presetUuid) = 0;
    virtual AnalysisPreset save(AnalysisPreset preset) = 0;
    virtual void deletePreset(const std::string& presetUuid) = 0;
    virtual void resetBuiltin(const std::string& presetUuid) = 0;
    virtual void seedBuiltins() = 0;
};

class GRDBAnalysisPresetRepository final : public AnalysisPresetRepository {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { unknownBuiltin, cannotDeleteBuiltin };
        Errors(Code code, std::string presetUuid);
        Code code() const { return code_; }
        const std::string& presetUuid() const { return presetUuid_; }
        bool operator==(const Errors& o) const { return code_ == o.code_ && presetUuid_ == o.presetUuid_; }

    private:
        Code code_;
        std::string presetUuid_;
    };

    struct BuiltinPreset {
        std::string presetUuid, name, blurb;
        std::int64_t sortOrder = 0;
        std::string payloadString;
    };
    static std::vector<BuiltinPreset> builtinPresets();
    static AnalysisPreset factoryRecord(const std::string& presetUuid);

    explicit GRDBAnalysisPresetRepository(
        std::shared_ptr<CorePersistence::GRDBConnection> connection,
        std::function<Platform::Date()> now = [] { return Platform::now(); })
        : connection_(std::move(connection)), now_(std::move(now)) {}

    std::vector<AnalysisPreset> listAll() override;
    std::optional<AnalysisPreset> fetch(const std::string& presetUuid) override;
    AnalysisPreset save(AnalysisPreset preset) override;
    // Named `delete` elsewhere; a C++ keyword here.
    void deletePreset(const std::string& presetUuid) override;
    void resetBuiltin(const std::string& presetUuid) override;
    void seedBuiltins() override;

private:
    std::shared_ptr<CorePersistence::GRDBConnection> connection_;
    std::function<Platform::Date()> now_;
};

class ExportPresetRepository {
public:
    virtual ~ExportPresetRepository() = default;
    virtual std::vector<ExportPresetRecord> listAll() = 0;
    virtual std::optional<ExportPresetRecord> fetch(const std::string& presetUuid) = 0;
    virtual ExportPresetRecord save(ExportPresetRecord preset) = 0;
    virtual void deletePreset(const std::string& presetUuid) = 0;
    virtual void markUsed(const std::string& presetUuid, Platform::Date at) = 0;
    virtual std::optional<ExportPresetRecord> mostRecentlyUsed() = 0;
};

class GRDBExportPresetRepository final : public ExportPresetRepository {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { cannotDeleteBuiltin, missingPreset };
        Errors(Code code, std::string presetUuid);
        Code code() const { return code_; }
        const std::string& presetUuid() const { return presetUuid_; }

    private:
        Code code_;
        std::string presetUuid_;
    };

    explicit GRDBExportPresetRepository(
        std::shared_ptr<CorePersistence::GRDBConnection> connection,
        std::function<Platform::Date()> now = [] { return Platform::now(); })
        : connection_(std::move(connection)), now_(std::move(now)) {}

    std::vector<ExportPresetRecord> listAll() override;
    std::optional<ExportPresetRecord> fetch(const std::string& presetUuid) override;
    ExportPresetRecord save(ExportPresetRecord preset) override;
    void deletePreset(const std::string& presetUuid) override;
    void markUsed(const std::string& presetUuid, Platform::Date at) override;
    std::optional<ExportPresetRecord> mostRecentlyUsed() override;

private:
    std::shared_ptr<CorePersistence::GRDBConnection> connection_;
    std::function<Platform::Date()> now_;
};

} // namespace Persistence
