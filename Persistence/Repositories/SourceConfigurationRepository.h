#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "Persistence/Models/SourceConfiguration.h"
#include "Platform/Foundation/QuilloError.h"
#include "Shared/SourceConfiguration/SourceConfigPayload.h"

namespace Persistence {

class SourceConfigurationRepository {
public:
    using Status = SourceConfigurationChangeOrder::Status;
    virtual ~SourceConfigurationRepository() = default;
    virtual Shared::SourceConfigPayload getPayload(const std::string& sourceUuid) = 0;
    virtual void savePayload(const Shared::SourceConfigPayload& payload, const std::string& sourceUuid) = 0;
    virtual int deletePayload(const std::string& sourceUuid) = 0;
    virtual std::vector<SourceConfiguration> allConfigurations() = 0;
    virtual SourceConfigurationChangeOrder insertOrder(SourceConfigurationChangeOrder order) = 0;
    virtual std::optional<SourceConfigurationChangeOrder> order(const std::string& uuid) = 0;
    virtual std::vector<SourceConfigurationChangeOrder> orders(const std::string& sourceUuid,
                                                               std::optional<Status> status) = 0;
    virtual std::vector<SourceConfigurationChangeOrder> orders(std::optional<Status> status) = 0;
    virtual void updateOrder(SourceConfigurationChangeOrder order) = 0;
    virtual void markOrderApplied(const std::string& uuid) = 0;
    virtual void dismissOrder(const std::string& uuid, const std::optional<std::string>& reason) = 0;
    virtual void markOrderInProgress(const std::string& uuid) = 0;
};

// Per-source configuration payloads and change orders in the catalog database.
class GRDBSourceConfigurationRepository final : public SourceConfigurationRepository {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { missingOrder, encodingFailed };
        Errors(Code code, std::string uuid = {});
        Code code() const { return code_; }
        const std::string& uuid() const { return uuid_; }

    private:
        Code code_;
        std::string uuid_;
    };

    explicit GRDBSourceConfigurationRepository(
        std::shared_ptr<CorePersistence::GRDBConnection> connection,
        std::function<Platform::Date()> now = [] { return Platform::now(); })
        : connection_(std::move(connection)), now_(std::move(now)) {}

    Shared::SourceConfigPayload getPayload(const std::string& sourceUuid) override;
    void savePayload(const Shared::SourceConfigPayload& payload, const std::string& sourceUuid) override;
    int deletePayload(const std::string& sourceUuid) override;
    std::vector<SourceConfiguration> allConfigurations() override;
    SourceConfigurationChangeOrder insertOrder(SourceConfigurationChangeOrder order) override;
    std::optional<SourceConfigurationChangeOrder> order(const std::string& uuid) override;
    std::vector<SourceConfigurationChangeOrder> orders(const std::string& sourceUuid,
                                                       std::optional<Status> status) override;
    std::vector<SourceConfigurationChangeOrder> orders(std::optional<Status> status) override;
    void updateOrder(SourceConfigurationChangeOrder order) override;
    void markOrderApplied(const std::string& uuid) override;
    void dismissOrder(const std::string& uuid, const std::optional<std::string>& reason) override;
    void markOrderInProgress(const std::string& uuid) override;

private:
    void changeOrder(const std::string& uuid,
                     const std::function<void(SourceConfigurationChangeOrder&, Platform::Date)>& change);

    std::shared_ptr<CorePersistence::GRDBConnection> connection_;
    std::function<Platform::Date()> now_;
};

} // namespace Persistence
