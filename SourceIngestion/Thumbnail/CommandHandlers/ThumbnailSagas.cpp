/*
 * Runs thumbnail work over several masters and sums it up in one closing event. Both sagas build a
 * list of masters, map a step over it with bounded concurrency and ask the factory for a
 * per-master handler inside each step. One takes its masters from the command and reads each one's
 * aggregate; the other first runs the detection handler and works through the map of masters to
 * representations it returns. Progress goes from indeterminate to one unit per master, and is
 * finished only after the closing event was tried.
 */
#include "SourceIngestion/Thumbnail/CommandHandlers/ThumbnailSagas.h"

#include <map>
#include <set>

#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Utils/BoundedConcurrentMap.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ComputeMasterVersionsThumbnailsCommandHandler.h"
#include "SourceIngestion/Thumbnail/ThumbnailDetectionService.h"
#include "SourceIngestion/Thumbnail/ThumbnailRepository.h"

namespace SourceIngestion {

namespace {

using MasterResult = ComputeMasterVersionsThumbnailsCommandHandler::Result;

// Publishes the success; a refused success becomes the failure made from
// the error, whose own publishing error is dropped.
template <typename Handler, typename MakeFailure>
typename Handler::Result publishOrFail(Handler& handler, typename Handler::Result result, MakeFailure&& makeFailure) {
    try {
        handler.publish(result);
        return result;
    } catch (...) {
        // The error text is taken here because current_exception yields the publishing error only
        // while this catch block is active.
        auto failure = Handler::Result::failure(makeFailure(errorText(std::current_exception())));
        try {
            handler.publish(failure);
        } catch (...) {
        }
        // The caller gets the failure even when neither event went out, so a publishing error
        // shows up as a result and not as an exception.
        return failure;
    }
}

// Locking keeps the delegate alive while f runs. Once its owner has released it, f is skipped and
// the work goes on without progress reports.
template <typename F> void withProgress(const std::weak_ptr<Shared::CommandHandlerProgressDelegate>& weak, F&& f) {
    if (auto delegate = weak.lock())
        f(*delegate);
}

} // namespace

ComputeSomeThumbnailsSaga::ComputeSomeThumbnailsSaga(std::shared_ptr<ThumbnailRepository> thumbnailRepository,
                                                     std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory)
    : thumbnailRepository_(std::move(thumbnailRepository)), commandHandlerFactory_(std::move(commandHandlerFactory)) {}

ComputeSomeThumbnailsSaga::Result ComputeSomeThumbnailsSaga::execute(const ComputeSomeThumbnailsCommand& command) {
    withProgress(progressDelegate, [](auto& p) { p.setIndeterminate(); });
    // No limit and an empty limit differ: without one each representation of a master passes, with
    // an empty one none does.
    std::optional<std::set<std::string>> limit;
    if (command.limitedRepresentationsUuids)
        limit.emplace(command.limitedRepresentationsUuids->begin(), command.limitedRepresentationsUuids->end());
    withProgress(progressDelegate, [&](auto& p) { p.setTotalWorkUnits(std::int64_t(command.mastersUuids.size())); });

    // The step holds its own copy of this weak pointer but takes the command, the limit and the
    // members by reference, so it must not outlive this call.
    auto progress = progressDelegate;
    std::function<MasterResult(const std::string&)> step = [&, progress](const std::string& masterUuid) -> MasterResult {
        std::optional<MasterVersionsThumbnailsAggregate> aggregate;
        // A throwing fetch and an absent aggregate are treated alike: both leave the optional
        // empty and become a failure of this master alone, so the other masters still get their
        // turn.
        try {
            aggregate = thumbnailRepository_->fetchThumbnailsAggregate(masterUuid);
        } catch (...) {
            aggregate.reset();
        }
        if (!aggregate) {
            // This failure is returned to the saga but not published here, as no per-master
            // handler has run for this master.
            MasterVersionsThumbnailsComputedFailureEvent failure;
            failure.masterUuid = masterUuid;
            failure.sessionUuid = command.sessionUuid;
            failure.computationScope = ThumbnailComputationScope::all();
            failure.error = HandlerError::withText("cannotFetchThumbnailsAggregate", "forMasterUuid", masterUuid).what();
            withProgress(progress, [](auto& p) { p.didProgress(1); });
            return MasterResult::failure(failure);
        }
        // Keeps the aggregate's representations that the limit allows. With a, b, c in the
        // aggregate and a limit of b, d the set is just b; d does not belong to this master and is
        // ignored. An empty set is still handed to the handler.
        std::set<std::string> versions;
        for (const auto& uuid : aggregate->representationsUuids())
            if (!limit || limit->count(uuid))
                versions.insert(uuid);
        auto handler = commandHandlerFactory_->makeHandler<ComputeMasterVersionsThumbnailsCommandHandler>();
        auto result = handler->execute(ComputeMasterVersionsThumbnailsCommand(
            aggregate->sourceUuid, masterUuid, versions, ThumbnailComputationScope::all(), command.sessionUuid, false));
        // Counted for failed computations too; together with the early return above, a step that
        // returns has reported exactly one unit, which matches the total set before.
        withProgress(progress, [](auto& p) { p.didProgress(1); });
        return result;
    };
    auto outcomes = Shared::boundedConcurrentMap<std::string, MasterResult>(command.mastersUuids,
                                                                             thumbnailSagaConcurrency, step, cancellation);

    // Only successful masters enter the event. Failed ones are left out without failing the saga,
    // so its failure result comes from a success that could not be published. For a master listed
    // twice, the outcome visited last replaces the earlier entry.
    SomeThumbnailsComputedSucceededEvent success;
    for (const auto& outcome : outcomes)
        if (auto event = outcome.successEvent())
            success.representationsUuidsByMasterUuid[event->masterUuid] =
                std::vector<std::string>(event->versionsUuids.begin(), event->versionsUuids.end());
    auto result = publishOrFail(*this, Result::success(success),
                                [](const std::string& text) { return SomeThumbnailsComputedFailedEvent(text); });
    withProgress(progressDelegate, [](auto& p) { p.finishProgress(); });
    return result;
}

DetectSourceMissingThumbnailsCommandHandler::DetectSourceMissingThumbnailsCommandHandler(
    std::shared_ptr<ThumbnailRepository> thumbnailRepository,
    std::shared_ptr<const ThumbnailDetectionService> detectionService)
    : thumbnailRepository_(std::move(thumbnailRepository)), detectionService_(std::move(detectionService)) {}

// Reads and classifies only; computing what is missing is left to the caller. A source with
// nothing missing is a success with an empty map.
DetectSourceMissingThumbnailsCommandHandler::Result
DetectSourceMissingThumbnailsCommandHandler::execute(const DetectSourceMissingThumbnailsCommand& command) {
    auto failure = [&](const std::string& text) {
        return MissingSourceThumbnailsNotDetectedEvent(command.sourceUuid, text);
    };
    std::vector<RepresentationThumnbnailIntegrity> rows;
    try {
        rows = thumbnailRepository_->fetchThumbnailIntegrity(command.sourceUuid);
    } catch (...) {
        auto result = Result::failure(failure(errorText(std::current_exception())));
        // The caller should learn why the fetch failed, so an error in publishing that failure is
        // swallowed and cannot take its place.
        try {
            publish(result);
        } catch (...) {
        }
        return result;
    }
    MissingSourceThumbnailsDetectedEvent detected;
    detected.sourceUuid = command.sourceUuid;
    // One missing item of the three is enough, and a row is added once however many it lacks. If a
    // of master m1 lacks its storyboard while b of m1 and c of m2 are complete, the map holds m1
    // with a alone; m2 gets no key, because the subscript creates one only for an incomplete row.
    for (const auto& row : rows)
        if (detectionService_->isThumbnailMissing(row) || detectionService_->isVideoSummaryMissing(row) ||
            detectionService_->isStoryboardMissing(row))
            detected.representationsUuidsByMasterUuid[row.masterUuid].push_back(row.internalUuid);
    return publishOrFail(*this, Result::success(detected), failure);
}

ComputeSourceMissingThumbnailsSaga::ComputeSourceMissingThumbnailsSaga(
    std::shared_ptr<ThumbnailRepository> thumbnailRepository,
    std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory)
    : thumbnailRepository_(std::move(thumbnailRepository)), commandHandlerFactory_(std::move(commandHandlerFactory)) {}

ComputeSourceMissingThumbnailsSaga::Result
ComputeSourceMissingThumbnailsSaga::execute(const ComputeSourceMissingThumbnailsCommand& command) {
    const auto& sourceUuid = command.sourceUuid();
    auto failure = [&](const std::string& text) { return MissingSourceThumbnailsNotComputedEvent(sourceUuid, text); };
    withProgress(progressDelegate, [](auto& p) { p.setIndeterminate(); });
    // Detection runs to its end in this call, and the saga goes on from the returned result, not
    // from the event the handler publishes.
    auto detection = commandHandlerFactory_->makeHandler<DetectSourceMissingThumbnailsCommandHandler>()->execute(
        DetectSourceMissingThumbnailsCommand(sourceUuid));
    auto detected = detection.successEvent();
    if (!detected) {
        // Wraps the detection's event in a command error, so that the text of this saga's own
        // failure still tells the cause.
        auto wrapped = Shared::CommandHandlerErrors::commandHasFailed(
            std::make_shared<MissingSourceThumbnailsNotDetectedEvent>(*detection.failureEvent()));
        auto result = Result::failure(failure(wrapped.what()));
        try {
            publish(result);
        } catch (...) {
        }
        // The early exit must finish the progress as well, or it would stay indeterminate.
        withProgress(progressDelegate, [](auto& p) { p.finishProgress(); });
        return result;
    }
    // One entry per master, so units count masters and not representations: m1 with a, b and m2
    // with c make two units.
    std::vector<std::pair<std::string, std::vector<std::string>>> entries(
        detected->representationsUuidsByMasterUuid.begin(), detected->representationsUuidsByMasterUuid.end());
    withProgress(progressDelegate, [&](auto& p) { p.setTotalWorkUnits(std::int64_t(entries.size())); });
    auto progress = progressDelegate;
    std::function<bool(const std::pair<std::string, std::vector<std::string>>&)> step =
        [&, progress](const std::pair<std::string, std::vector<std::string>>& entry) {
            auto handler = commandHandlerFactory_->makeHandler<ComputeMasterVersionsThumbnailsCommandHandler>();
            // The result is not looked at, since the per-master handler publishes its own outcome.
            handler->execute(ComputeMasterVersionsThumbnailsCommand(
                sourceUuid, entry.first, std::set<std::string>(entry.second.begin(), entry.second.end()),
                ThumbnailComputationScope::all(), command.sessionUuid, false));
            withProgress(progress, [](auto& p) { p.didProgress(1); });
            // The concurrent map needs a result type; the value itself is not read.
            return true;
        };
    Shared::boundedConcurrentMap<std::pair<std::string, std::vector<std::string>>, bool>(
        entries, thumbnailSagaConcurrency, step, cancellation);

    MissingSourceThumbnailsComputedEvent computed;
    computed.sourceUuid = sourceUuid;
    computed.representationsUuidsByMasterUuid = detected->representationsUuidsByMasterUuid;
    auto result = publishOrFail(*this, Result::success(computed), failure);
    withProgress(progressDelegate, [](auto& p) { p.finishProgress(); });
    return result;
}

} // namespace SourceIngestion
