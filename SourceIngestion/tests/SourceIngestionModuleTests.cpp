#include <gtest/gtest.h>

#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/UUID.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/DownloadMasterMediasCommandHandler.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/SourceIngestionModule.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;

namespace {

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

} // namespace

TEST(SourceIngestionModule, OneCacheAndOneFactoryForTheWholeModule) {
    QuilloTest::TempDir dir;
    auto container = Platform::Container::create();
    DetachFromRoot detach{container};
    SourceIngestionModule module(container, Platform::ObjectScope::custom("SourceIngestionTest-" + Platform::UUID().uuidString()));
    module.registerDependencies();
    EXPECT_THROW(container->resolve<CatalogReaderFactory>(), Platform::DIError); // no queue yet
    MessageQueue::MessageDatabaseOptions options;
    options.folder = dir.path();
    auto queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
    container->registerFactory<MessageQueue::MessageQueue>([queue] { return queue; });
    container->registerFactory<Persistence::SourceConfigurationService>(
        [] { return std::make_shared<NoPayloads>(); });
    auto factory = container->resolve<CatalogReaderFactory>();
    EXPECT_EQ(container->resolve<CatalogReaderFactory>(), factory);
    EXPECT_EQ(container->resolve<CatalogReaderCache>(), container->resolve<CatalogReaderCache>());
    EXPECT_EQ(container->resolve<SourceProcessingCache>(), container->resolve<SourceProcessingCache>());
    EXPECT_NE(container->resolve<DownloadMasterMediasCommandHandler>(),
              container->resolve<DownloadMasterMediasCommandHandler>());
}
