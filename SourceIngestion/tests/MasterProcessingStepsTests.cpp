// The thumbnail step of one master as the per-master saga runs it: the
// handler's outcome becomes the saga's, and without a thumbnail handler the
// master goes on with none.

#include <gtest/gtest.h>

#include "ModuleTestSupport.h"
#include "Platform/DI/Container.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateMasterCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/DownloadMasterMediasCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/RefreshVersionMetadataCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/UpdateVersionStructureCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Sagas/MasterProcessingSteps.h"
#include "SourceIngestion/Thumbnail/ThumbnailCommands.h"
#include "SourceIngestion/Thumbnail/ThumbnailEvents.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;

namespace {

// Stands in for the thumbnail handler: it records what it is asked and answers from the fails
// flag. Its success is a mixed one, with V1 touched and V2 failed, so a test can see both sets
// carried over separately.
class FakeThumbnails final
    : public Shared::CommandHandler<ComputeMasterVersionsThumbnailsCommand, MasterVersionsThumbnailsComputedSuccessEvent,
                                    MasterVersionsThumbnailsComputedFailureEvent> {
public:
    Result execute(const ComputeMasterVersionsThumbnailsCommand& command) override {
        // Recorded before the flag is looked at, so failing calls are counted as well.
        received.push_back(command);
        if (fails) {
            MasterVersionsThumbnailsComputedFailureEvent failure;
            failure.masterUuid = command.masterUuid;
            // Names every version of the request as failed, so for V1 and V2 the failure event
            // carries both.
            failure.versionsUuids = command.versionsUuids;
            failure.error = "no disk";
            return Result::failure(failure);
        }
        MasterVersionsThumbnailsComputedSuccessEvent success;
        success.masterUuid = command.masterUuid;
        // Fixed values that do not depend on the command. They match a request for V1 and V2, and
        // another request would get the same answer.
        success.thumbnailTouchedVersionUuids = {"V1"};
        success.thumbnailTouchedVersionIds = {11};
        success.failedVersionsUuids = std::set<std::string>{"V2"};
        return Result::success(success);
    }
    // Read on each call, so a test can switch one instance from success to failure between calls.
    bool fails = false;
    std::vector<ComputeMasterVersionsThumbnailsCommand> received;
};

using Steps = FactoryMasterProcessingSteps<CreateSourceCommandHandler, CreateSourceStructuresCommandHandler,
                                           CreateMasterCommandHandler, UpdateVersionStructureCommandHandler,
                                           RefreshVersionMetadataCommandHandler, DownloadMasterMediasCommandHandler,
                                           FakeThumbnails>;

} // namespace

// Goes through three cases in turn: a handler that succeeds in part, the same handler failing, and
// a container with no handler.
TEST(MasterProcessingSteps, TheThumbnailHandlersOutcomeIsTheMastersAndNoHandlerMeansNoThumbnail) {
    auto container = Platform::Container::create();
    auto thumbnails = std::make_shared<FakeThumbnails>();
    // The factory returns the one captured instance each time. That is what lets the test read
    // received and flip fails on the very object the steps use.
    container->registerFactory<FakeThumbnails>([thumbnails] { return thumbnails; });
    Steps steps(std::make_shared<WeakContainerCommandHandlerFactory>(container));

    auto made = steps.computeThumbnails("SRC", "SESSION", "MASTER", {"V1", "V2"});
    // Stops the test if nothing was recorded, since the next line takes the first element.
    ASSERT_EQ(thumbnails->received.size(), 1u);
    // A reference into the vector, good only until the next push_back may move its storage. The
    // checks on it therefore come before the second computeThumbnails call.
    const auto& command = thumbnails->received[0];
    EXPECT_EQ(command.sourceUuid, "SRC");
    EXPECT_EQ(command.sessionUuid, "SESSION");
    EXPECT_EQ(command.masterUuid, "MASTER");
    EXPECT_EQ(command.versionsUuids, (std::set<std::string>{"V1", "V2"}));
    EXPECT_EQ(command.computationScope.rawValue, 1);
    EXPECT_TRUE(command.callerRewritesSearchCache()) << "the end of the batch rewrites the search cache";
    EXPECT_EQ(made.touchedVersionUuids, (std::set<std::string>{"V1"}));
    EXPECT_EQ(made.touchedVersionIds, (std::set<std::int64_t>{11}));
    // The field is optional, so this passes only when it holds a value and that value is V2 alone.
    EXPECT_EQ(made.failedVersionUuids, (std::set<std::string>{"V2"}));

    // The steps object is kept and just the handler's answer changes, so any difference below
    // comes from the failure event.
    thumbnails->fails = true;
    auto failed = steps.computeThumbnails("SRC", "SESSION", "MASTER", {"V1", "V2"});
    EXPECT_TRUE(failed.touchedVersionUuids.empty());
    // V1 was touched in the first call and is now among the failed, so nothing carries over from
    // the earlier success.
    EXPECT_EQ(failed.failedVersionUuids, (std::set<std::string>{"V1", "V2"})) << "a failure fails every version";

    // Nothing is registered in this container, so the steps find no thumbnail handler to resolve.
    auto empty = Platform::Container::create();
    Steps without(std::make_shared<WeakContainerCommandHandlerFactory>(empty));
    auto none = without.computeThumbnails("SRC", "SESSION", "MASTER", {"V1"});
    EXPECT_TRUE(none.touchedVersionUuids.empty());
    // Tests for an absent value, not an empty set. An empty set would fail this line, which keeps
    // no thumbnail work apart from thumbnail work without failures.
    EXPECT_FALSE(none.failedVersionUuids);
}
