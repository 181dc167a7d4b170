#pragma once

// What the tests that build the whole ingestion module share.

#include <memory>
#include <optional>
#include <string>

#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Platform/DI/Container.h"
#include "Shared/CQRS/HandlerFactories.h"

namespace SourceIngestionTests {

// Every source runs with the default configuration.
class NoPayloads final : public Persistence::SourceConfigurationService {
public:
    Shared::SourceConfigPayload payload(const std::string&) override { return {}; }
    std::optional<Persistence::SourceConfigurationChangeOrder>
    updatePayload(const Shared::SourceConfigPayload&, const std::string&, const std::optional<std::string>&) override {
        return std::nullopt;
    }
    Shared::SourceConfigPayload defaultPayload() const override { return {}; }
    void invalidate(const std::optional<std::string>&) override {}
    void prime(const Shared::SourceConfigPayload&, const std::string&) override {}
};

// The module hangs its container under the root; take it off again.
struct DetachFromRoot {
    std::shared_ptr<Platform::Container> container;
    ~DetachFromRoot() { Platform::Container::root()->removeChild(container); }
};

using Shared::WeakContainerCommandHandlerFactory;

} // namespace SourceIngestionTests
