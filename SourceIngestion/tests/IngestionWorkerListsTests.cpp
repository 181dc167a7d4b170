/*
 * Pins down the two compile-time handler lists: their sizes, that they share no type, and the
 * message names they yield. The names are spelled out as literals, so renaming a command or
 * reordering the saga list fails here. The saga names are also compared with a second function of
 * the same name, so the two cannot drift apart.
 */
#include <gtest/gtest.h>

#include <set>

#include "SourceIngestion/CatalogProcessing/Infrastructure/CatalogKitSourceService.h"
#include "SourceIngestion/Thumbnail/IngestionWorkerLists.h"

using namespace SourceIngestion;
namespace W = SourceIngestion::Worker;

namespace {

// The list is passed by value just so that H can be deduced from its type. The fold joins one
// contains check per handler with &&, so a single shared type makes it false and an empty list
// gives true.
template <typename... H> constexpr bool noneIn(W::HandlerList<H...>) {
    return (!W::SourceIngestionSchedulableSagas::contains<H> && ...);
}

} // namespace

TEST(IngestionWorkerLists, TheSagaNamesFollowTheirCommandTypes) {
    EXPECT_EQ(W::SourceIngestionSchedulableSagas::size, 5u);
    EXPECT_EQ(W::SourceIngestionCommandConsumers::size, 8u);
    // Evaluated at compile time, so an overlap stops the build instead of failing a run. One
    // direction is enough, since a type in both lists is found from either side.
    static_assert(noneIn(W::SourceIngestionCommandConsumers{}), "no handler is in both lists");
    EXPECT_EQ(W::sourceIngestionSagaMessageNames(),
              (std::vector<std::string>{"QuilloSourceIngestion.ProcessCatalogCommand",
                                        "QuilloSourceIngestion.ProcessExistingSourceCommand",
                                        "QuilloSourceIngestion.SyncCatalogCommand",
                                        "QuilloSourceIngestion.CheckIncrementalChangeCommand",
                                        "QuilloSourceIngestion.ApplyCatalogChangesCommand"}));
    // The idle checks of the source services consider the same work.
    auto names = W::sourceIngestionSagaMessageNames();
    // The unqualified call reaches the function in SourceIngestion, not the one in W. Both sides
    // are compared as sets, so order does not count here.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), sourceIngestionSagaMessageNames());
}

TEST(IngestionWorkerLists, ConsumersAreNamedByTheCommandTheyRun) {
    auto names = W::SourceIngestionCommandConsumers::messageNames();
    // Asserted, not expected, because names[7] below would read past the end of a shorter list.
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names[0], "QuilloSourceIngestion.ProcessCatalogMasterCommand");
    EXPECT_EQ(names[5], "QuilloSourceIngestion.EndOfImageExistingSourceMediaProcessedCommand");
    EXPECT_EQ(names[7], "QuilloSourceIngestion.RemoveFilesOfVersionsNotRecreatedCommand");
    // A saga type maps to the name of its command, so the result ends in Command and not in Saga.
    EXPECT_EQ(W::messageName<ProcessExistingSourceSaga>(), "QuilloSourceIngestion.ProcessExistingSourceCommand");
}
