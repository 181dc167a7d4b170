/*
 * Produces the thumbnails of a master and of its versions. computeRepresentationThumbnails goes
 * through the versions, and computeThumbnails either finds files already in the store or renders
 * new ones, writes them and derives status and fingerprint. It works on a copy, which goes back
 * into the aggregate only on success, so one failing version neither stops the others nor leaves
 * half-changed data. linkMasterThumbnails is a separate route that gives a version symbolic links
 * to the master's files.
 */
#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "CatalogKit/Catalogs/VersionThumbnail.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Foundation/UUID.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "Platform/Log/Logger.h"
#include "Shared/Utils/IOArbiter.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ComputeMasterVersionsThumbnailsCommandHandler.h"

namespace SourceIngestion {

using Handler = ComputeMasterVersionsThumbnailsCommandHandler;
using CatalogKit::VersionThumbnail;
using Persistence::Representation;
using Persistence::ThumbnailComputationStatusSet;
using Status = Persistence::ThumbnailComputationStatuses;

// What a strategy hands back to computeThumbnails. write is false when the outputs are the stored
// files themselves, which must not be written over again; asLinks is passed on as the wish for
// links instead of copies.
struct Handler::StrategyOutcome {
    MediaIO::ThumbnailResults results;
    bool write = false;
    bool asLinks = false;
};

namespace {

// The error_code form makes a path that cannot be examined count as missing instead of throwing.
bool fileExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// An empty file gives empty data, whereas a file that cannot be opened or fails while being read
// gives none.
std::optional<Platform::Data> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    Platform::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// The longest common leading part of two paths: the store both live in.
std::filesystem::path commonRoot(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Compares whole path components, not characters: /store/ab/x and /store/ac/x share /store,
    // not /store/a. Absolute paths with nothing else in common still share the root directory.
    std::filesystem::path root;
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end() && *i == *j; ++i, ++j)
        root /= *i;
    return root;
}

} // namespace

// Creates the link under a unique temporary name and then renames it to `at`. On POSIX the rename
// replaces an existing entry in one step, so a reader does not find the name missing. The
// temporary name is in the same folder because a rename cannot cross file systems. The folder must
// already exist.
void placeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& at,
                       const std::optional<std::filesystem::path>& storeRoot) {
    namespace fs = std::filesystem;
    const auto folder = at.parent_path();
    if (storeRoot && !storeRoot->empty()) {
        // Below the store every folder must be a real one: a link there could
        // lead the new file into another application's folder.
        fs::path walked = *storeRoot;
        // With store /s and a link at /s/1/2/x the relative folder is 1/2, so /s/1 and then /s/1/2
        // are checked, but not /s itself. A link directly in the store gives ".", which is
        // skipped.
        auto relative = folder.lexically_relative(*storeRoot);
        for (const auto& part : relative) {
            if (part == "." || part.empty())
                continue;
            walked /= part;
            if (fs::is_symlink(walked))
                throw std::system_error(std::make_error_code(std::errc::not_a_directory),
                                        "refusing a linked folder: " + walked.string());
        }
    }
    auto temporary = folder / ("." + at.filename().string() + ".link-" + Platform::UUID().uuidString());
    fs::create_symlink(target, temporary);
    // Taken as a code rather than an exception so that the temporary link can be removed before
    // the error is thrown.
    std::error_code ec;
    fs::rename(temporary, at, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::system_error(ec, "cannot place link " + at.string());
    }
}

// An error in making the previews does not reach the caller: it is logged and published as a
// failure event carrying its text.
void Handler::computeMasterPreviews(const MasterVersionsThumbnailsAggregate& aggregate) {
    auto details = aggregate.masterDetails();
    auto url = aggregate.masterPathDetails().url();
    const auto sizes = d_.config->thumbnailSizes();
    const std::set<Core::ThumbnailsSize> otherSizes(sizes.begin(), sizes.end());
    const auto& masterUuid = aggregate.master.internalUuid;
    try {
        inSlot(url, [&] {
            d_.thumbnailService->createImagePreviews(aggregate.sourceType, details, d_.config->thumbnailTargetSize(), 0.0,
                                                     otherSizes, true);
        });
        if (eventPublisherDelegate)
            eventPublisherDelegate->publish(MasterThumbnailsComputedSuccessEvent(masterUuid));
    } catch (...) {
        auto text = errorText(std::current_exception());
        if (d_.logger)
            d_.logger->warning("[ComputeMasterVersionsThumbnailsCommandHandler] could not create master previews for "
                               "{} at {}: {}",
                               masterUuid, url ? url->string() : std::string("unknown path"), text);
        // If the publisher fails here as well, that error is dropped, since reporting it would
        // take the same path again.
        try {
            if (eventPublisherDelegate)
                eventPublisherDelegate->publish(MasterThumbnailsComputedFailureEvent(masterUuid, text));
        } catch (...) {
        }
    }
}

void Handler::extractVideoMasterThumbnails(const MasterVersionsThumbnailsAggregate& aggregate,
                                           const std::filesystem::path& at) {
    d_.thumbnailService->extractThumbnails(aggregate.master, at, false);
}

Handler::RepresentationsOutcome Handler::computeRepresentationThumbnails(MasterVersionsThumbnailsAggregate& aggregate) {
    RepresentationsOutcome outcome;
    for (const auto& uuid : aggregate.representationsUuids()) {
        // Copied before the work starts, as the reference for deciding below whether the
        // fingerprint changed.
        const auto before = aggregate.representationsByUuid.at(uuid);
        Representation updated;
        try {
            updated = computeThumbnails(uuid, aggregate);
        } catch (...) {
            outcome.failed.push_back(uuid);
            auto text = errorText(std::current_exception());
            try {
                if (eventPublisherDelegate)
                    eventPublisherDelegate->publish(VersionThumbnailsComputedFailureEvent(uuid, text));
            } catch (...) {
            }
            if (d_.logger)
                d_.logger->warning("VersionThumbnailsComputedFailureEvent an error occurs for {}: {}", uuid, text);
            continue;
        }
        // Lists versions whose fingerprint is different now. A run that ends with the same
        // fingerprint does not count as touched, even if files were written.
        if (updated.thumbnailFingerPrint != before.thumbnailFingerPrint)
            outcome.touched.emplace_back(uuid, updated.id);
        // Unlike a thrown error, a failed write still lets the version be stored, so its status
        // records which sizes failed. Such a version can appear in both touched and failed.
        if (updated.thumbnailComputationStatus.hasWriteFailure()) {
            outcome.failed.push_back(uuid);
            if (d_.logger)
                d_.logger->warning("[ComputeMasterVersionsThumbnailsCommandHandler] thumbnail write error for {}", uuid);
        }
        aggregate.storeRepresentation(updated);
    }
    return outcome;
}

// Returns a changed copy and leaves storing it to the caller. Throws when the aggregate does not
// know the uuid, when the strategy yields no output, or on cancellation, which is checked after
// the strategy and again after writing.
Representation Handler::computeThumbnails(const std::string& uuid, const MasterVersionsThumbnailsAggregate& aggregate) {
    auto found = aggregate.representation(uuid);
    if (!found)
        throw Errors::noRepresentation(uuid);
    Representation representation = *found;
    StrategyOutcome strategy;
    // An unadjusted folder or cloud version uses the files stored under its own uuid. An
    // unadjusted Capture One or Luminar Neo version looks like its master, so the master's uuid is
    // looked up instead. Other versions have to be rendered.
    if (aggregate.isUnadjustedFolderOrCloudVersion(representation))
        strategy = existingThumbnails(uuid, aggregate);
    else if (aggregate.isUnadjustedCaptureOneOrLuminarNeoVersion(representation))
        strategy = existingThumbnails(aggregate.master.internalUuid, aggregate);
    else
        strategy = renderVersionThumbnails(uuid, aggregate);
    cancellation.throwIfCancelled();
    // Failures of single sizes do not end the work; having no output at all does. This check is
    // also what allows front() further down.
    if (strategy.results.outputs.empty())
        throw Errors::cannotBuildThumbnail(uuid, representation.fileName);

    // Starts from a fresh set, so flags from an earlier run are not carried over. Failures of the
    // strategy are added first, then those of writing, then the sizes present.
    ThumbnailComputationStatusSet status{Status::noError};
    for (const auto& failure : strategy.results.failures)
        status.insert(failure);
    const auto sizes = d_.config->thumbnailSizes();
    const auto format = d_.config->thumbnailFormat();
    if (strategy.write) {
        auto [written, bytes] = writeThumbnails(strategy.results, strategy.asLinks, representation);
        status.insert(written);
        updateThumbnailFingerPrint(representation, bytes);
    } else if (!sizes.empty()) {
        // Nothing was written, so there are no bytes at hand: the file of the last configured size
        // is read back for the fingerprint. back() relies on the check for an empty list above.
        if (auto url = d_.thumbnailService->imageThumbnailURL(representation, sizes.back(), format))
            updateThumbnailFingerPrint(representation, readAll(*url));
    }
    cancellation.throwIfCancelled();

    // The first output speaks for the whole version in origin and fidelity.
    const auto& first = strategy.results.outputs.front().first;
    representation.quilloOrigin = Persistence::VersionThumbnailOrigin::fromInteger(first.origin.code());
    representation.quilloFidelity = static_cast<Persistence::VersionThumbnailFidelity>(first.fidelity);
    if (format == Core::ThumbnailFormat::HEIC)
        status.insert(Status::heicFormat);
    else
        status.remove(Status::heicFormat);
    representation.thumbnailComputationStatus = addingPresentSizes(sizes, status);
    return representation;
}

// The files already in the store under `uuid` (the version's own, or its
// master's for versions that show the master unchanged); nothing is written.
Handler::StrategyOutcome Handler::existingThumbnails(const std::string& uuid,
                                                     const MasterVersionsThumbnailsAggregate& aggregate) {
    StrategyOutcome outcome;
    const auto format = d_.config->thumbnailFormat();
    // Sizes without a file are left out: with three sizes configured and two files found, the
    // result has two outputs and no failure.
    for (auto size : d_.config->thumbnailSizes()) {
        auto url = d_.thumbnailService->imageThumbnailURL(aggregate.sourceId, uuid, size, format);
        if (url && fileExists(*url))
            outcome.results.outputs.emplace_back(
                VersionThumbnail(*url, VersionThumbnail::Fidelity::high, VersionThumbnail::Origin::Kind::master), size);
    }
    outcome.write = outcome.results.outputs.empty();
    return outcome;
}

// Renders from the master file and falls back to the master's preview when that gives nothing. A
// partial result, say two sizes out of three, is kept without a second attempt. When the fallback
// runs, its results replace the first ones, including their failures. An unknown uuid gives no
// outputs, which computeThumbnails turns into an error.
Handler::StrategyOutcome Handler::renderVersionThumbnails(const std::string& uuid,
                                                          const MasterVersionsThumbnailsAggregate& aggregate) {
    StrategyOutcome outcome;
    outcome.write = true;
    auto representation = aggregate.representation(uuid);
    if (!representation)
        return outcome;
    auto render = [&](MediaIO::ThumbnailFallbackStrategies strategy) {
        return d_.thumbnailService->createThumbnails(aggregate.sourceType, *representation, aggregate.masterPathDetails(),
                                                     strategy, d_.config->thumbnailSizes(),
                                                     d_.config->thumbnailResizeMethod());
    };
    outcome.results = render(MediaIO::ThumbnailFallbackStrategies::useMasterFile);
    if (outcome.results.outputs.empty())
        outcome.results = render(MediaIO::ThumbnailFallbackStrategies::useMasterPreview);
    return outcome;
}

// Writes the outputs one by one; a size that fails is marked in the status and the next is still
// tried. The bytes returned are those of the last successful write, or none if no write succeeded.
std::pair<ThumbnailComputationStatusSet, std::optional<Platform::Data>>
Handler::writeThumbnails(const MediaIO::ThumbnailResults& results, bool createSymLink, const Representation& representation) {
    ThumbnailComputationStatusSet status{Status::noError};
    std::optional<Platform::Data> kept;
    auto outputs = results.outputs;
    // The order decides which bytes are kept for the fingerprint: the highest size value is
    // written last and wins. If that write fails, the bytes of the size before it remain.
    std::stable_sort(outputs.begin(), outputs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto format = d_.config->thumbnailFormat();
    for (const auto& [thumbnail, size] : outputs) {
        // size = size makes a named copy because C++17 does not let a lambda capture a structured
        // binding directly.
        auto failed = [&, size = size](std::optional<std::string> url, const std::string& error) {
            status.insert(Persistence::writeFailedCase(size));
            VersionThumbnailWrittenFailureEvent event;
            event.versionUuid = representation.internalUuid;
            event.size = size;
            event.format = format;
            event.url = std::move(url);
            event.error = error;
            try {
                if (eventPublisherDelegate)
                    eventPublisherDelegate->publish(event);
            } catch (...) {
            }
        };
        auto url = d_.thumbnailService->imageThumbnailURL(representation, size, format);
        if (!url) {
            // The error is built just for its text and not thrown, so the remaining sizes still
            // get their turn.
            failed(std::nullopt, Errors::cannotBuildThumbnailUrl(representation.internalUuid, size, format).what());
            continue;
        }
        const std::string urlText = Persistence::FileURL::text(*url);
        try {
            auto bytes = d_.thumbnailService->write(thumbnail, *url, format, createSymLink);
            kept = std::move(bytes);
            if (eventPublisherDelegate) {
                VersionThumbnailWrittenSuccessEvent event;
                event.versionUuid = representation.internalUuid;
                event.size = size;
                event.format = format;
                event.url = urlText;
                eventPublisherDelegate->publish(event);
            }
        } catch (...) {
            failed(urlText, errorText(std::current_exception()));
        }
    }
    return {status, kept};
}

// Answers the version's status with the presence flags added; `to` itself is not changed, so the
// caller has to store the result.
ThumbnailComputationStatusSet Handler::linkMasterThumbnails(const Persistence::Master& ofMaster,
                                                           const Representation& to) const {
    auto status = to.thumbnailComputationStatus;
    const auto format = d_.config->thumbnailFormat();
    // A version with the master's own uuid already uses the same files, and a link would point to
    // itself. In that case just the size flags are added.
    const bool same = ofMaster.internalUuid == to.internalUuid;
    for (auto size : d_.config->thumbnailSizes()) {
        if (!same) {
            auto master = d_.thumbnailService->imageThumbnailURL(ofMaster.sourceId, ofMaster.internalUuid, size, format);
            auto version = d_.thumbnailService->imageThumbnailURL(ofMaster.sourceId, to.internalUuid, size, format);
            // An existing file of the version is kept, so repeating the call does not replace it.
            // The test follows links, so a link whose target is gone counts as missing and is
            // placed anew.
            if (master && version && !fileExists(*version)) {
                // Must come first, because placeSymbolicLink does not create the folder it writes
                // into.
                std::filesystem::create_directories(version->parent_path());
                // The shared root limits the check for linked folders to the part below it: for
                // /s/4/m/x and /s/4/v/x the root is /s/4, and just the folder v is examined.
                placeSymbolicLink(*master, *version, commonRoot(*master, *version));
            }
        }
        status.insert(Persistence::presentCase(size));
    }
    if (!same) {
        // The composite has no size in its URL, so it is linked once, outside the loop, under the
        // same condition as the thumbnails.
        auto master = d_.thumbnailService->compositeURL(ofMaster.sourceId, ofMaster.internalUuid, format);
        auto version = d_.thumbnailService->compositeURL(ofMaster.sourceId, to.internalUuid, format);
        if (master && version && !fileExists(*version))
            placeSymbolicLink(*master, *version, commonRoot(*master, *version));
        status.insert(Status::videoCompositeIsPresent);
    }
    return status;
}

} // namespace SourceIngestion
