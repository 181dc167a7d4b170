/*
 * Checks when the media module reads its configuration and how long the container keeps what it
 * builds. Each test creates a container, registers the module in it and then resolves services,
 * sometimes swapping the module's config between those steps to see which block was picked up. The
 * order of registering, swapping and resolving is what each test is about, so it has to stay as
 * written.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "MediaIO/HighRes/HighResService.h"
#include "MediaIO/MediaIOModule.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"
#include "MediaIO/tests/TestMediaIOConfig.h"
#include "Platform/DI/Container.h"
#include "Platform/DI/ObjectScope.h"

using namespace MediaIO;

namespace {

// The module hangs its container under the root one, whose tree every
// resolution searches: each test takes its container off again.
struct DetachFromRoot {
    std::shared_ptr<Platform::Container> container = Platform::Container::create();
    // Being in a destructor, this also runs when a test stops early at a failed ASSERT or an
    // exception, so the container does not stay under the root for later tests.
    ~DetachFromRoot() { Platform::Container::root()->removeChild(container); }
};

// Stands in for a dependency whose registration fails, to see what the depending module leaves
// behind.
struct FailingModule : Shared::Module {
    using Module::Module;
    void registerDependencies() override { throw std::runtime_error("dependency failed"); }
};

std::shared_ptr<MediaIOModule> makeModule(std::shared_ptr<Platform::Container> container,
                                          std::shared_ptr<MediaIOModuleConfig> config,
                                          std::vector<std::shared_ptr<Shared::Module>> dependencies = {}) {
    return std::make_shared<MediaIOModule>(std::move(container), Platform::ObjectScope::container(),
                                           std::move(dependencies), std::move(config));
}

} // namespace

// Registration must not capture the block: second is assigned after it and is still the one
// resolved. From then on the container keeps that object, so putting first back changes nothing.
TEST(MediaIOModule, TheConfigurationIsReadWhenFirstResolvedAndThenKept) {
    DetachFromRoot detach;
    auto container = detach.container;
    auto first = std::make_shared<MediaIOTest::TestMediaIOConfig>();
    auto second = std::make_shared<MediaIOTest::TestMediaIOConfig>();
    auto module = makeModule(container, first);
    module->registerDependencies();
    module->config = second; // replaced before the first resolution
    auto resolved = container->resolve<MediaIOModuleConfig>();
    EXPECT_EQ(resolved, second);
    module->config = first;
    EXPECT_EQ(container->resolve<MediaIOModuleConfig>(), second);
}

TEST(MediaIOModule, AFailingDependencyRegistersNothing) {
    DetachFromRoot detach;
    auto container = detach.container;
    auto failing = std::make_shared<FailingModule>(container, Platform::ObjectScope::container());
    auto module = makeModule(container, std::make_shared<MediaIOTest::TestMediaIOConfig>(), {failing});
    EXPECT_THROW(module->registerDependencies(), std::runtime_error);
    // This holds only if dependencies are registered before the module's own entries. The other
    // way round, the configuration could still be resolved after the exception.
    EXPECT_FALSE(container->resolveOptional<MediaIOModuleConfig>());
}

TEST(MediaIOModule, ServicesAreBuiltOnceAndTheThumbnailServiceBuildsTheHighResServiceFirst) {
    DetachFromRoot detach;
    auto config = std::make_shared<MediaIOTest::TestMediaIOConfig>();
    config->thumbnails = std::filesystem::path("/data/Thumbnails");
    auto module = makeModule(detach.container, config);
    module->registerDependencies();
    // The thumbnail service is resolved before the high-resolution one, so it has to be able to
    // obtain whatever it depends on by itself. Equal pointers on the second resolution show that
    // one instance is shared.
    auto thumbnails = detach.container->resolve<ThumbnailService>();
    EXPECT_EQ(thumbnails, detach.container->resolve<ThumbnailService>());
    auto highRes = detach.container->resolve<HighResService>();
    EXPECT_EQ(highRes, detach.container->resolve<HighResService>());
    EXPECT_EQ(highRes->defaultMinimumDimensionForPreview, 400);
    // The service and the container must hand out the same URL manager object, not two that merely
    // behave alike.
    EXPECT_EQ(highRes->thumbnailUrlManager(), detach.container->resolve<ImageThumbnailUrlManager>());
    EXPECT_TRUE(detach.container->resolve<VideoThumbnailUrlManager>());
    EXPECT_TRUE(detach.container->resolve<FaceThumbnailUrlManager>());
    EXPECT_TRUE(detach.container->resolve<VideoSequenceThumbnailUrlManager>());
    EXPECT_FALSE(highRes->currentDownloadRequest());
}

TEST(MediaIOModule, AUrlManagerKeepsTheBlockOfItsFirstResolution) {
    DetachFromRoot detach;
    auto first = std::make_shared<MediaIOTest::TestMediaIOConfig>();
    first->previews = std::filesystem::path("/first");
    auto second = std::make_shared<MediaIOTest::TestMediaIOConfig>();
    second->previews = std::filesystem::path("/second");
    auto module = makeModule(detach.container, first);
    module->registerDependencies();
    module->config = second;
    // The manager is built here, while second is the current block. Assigning first afterwards
    // comes too late, so the folder still lies under "/second".
    auto urls = detach.container->resolve<ImageThumbnailUrlManager>();
    module->config = first;
    auto folder = urls->previewFolderURL(3);
    ASSERT_TRUE(folder);
    // The source's folder sits one level below the configured preview folder, hence the comparison
    // with its parent.
    EXPECT_EQ(folder->parent_path(), std::filesystem::path("/second"));
}
