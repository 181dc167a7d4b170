/*
 * Makes the video summary and storyboard of a master from its file, and lets the master's other
 * versions share them through symbolic links. The create methods run first and in order:
 * createVideoSummary leaves its timing in the aggregate, and createStoryboardAssets copies that
 * timing into the storyboard's JSON file. The link methods then work on one version at a time.
 * They return the version's earlier statuses with the newly confirmed ones added, and leave it to
 * the caller to store them.
 */
#include <fstream>
#include <iterator>
#include <system_error>

#include "CoreMediaIO/Video/Summary/VideoSummaryReader.h"
#include "CoreMediaIO/Web/StoryboardThumbnailInfo.h"
#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Log/Logger.h"
#include "Shared/Utils/IOArbiter.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ComputeMasterVersionsThumbnailsCommandHandler.h"

namespace SourceIngestion {

using Handler = ComputeMasterVersionsThumbnailsCommandHandler;
using Persistence::ThumbnailComputationStatusSet;
using Status = Persistence::ThumbnailComputationStatuses;

namespace {

// The error_code form reports a failed query as false where the other form would throw. Links are
// followed, so one whose target is gone counts as missing.
bool exists(const std::optional<std::filesystem::path>& path) {
    std::error_code ec;
    return path && std::filesystem::exists(*path, ec);
}

// Keeps the leading path elements the two share: /store/m/a.mov and /store/v/b.mov give /store.
// The link methods pass the result as the storeRoot of placeSymbolicLink, so a change here alters
// which destination folders it checks for links.
std::filesystem::path commonRoot(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::filesystem::path root;
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end() && *i == *j; ++i, ++j)
        root /= *i;
    return root;
}

void makeFolder(const std::filesystem::path& path) {
    std::error_code ignored; // a folder that cannot be made shows as a failed link
    std::filesystem::create_directories(path.parent_path(), ignored);
}

// Replaces the file's content: a temporary file beside it, synced, renamed over it.
bool writeAtomically(const std::filesystem::path& path, const std::string& text) {
    // Staying in the same folder keeps the rename within one file system, and the UUID gives
    // concurrent writers separate temporary files.
    auto temporary = path.parent_path() / ("." + path.filename().string() + ".tmp-" + Platform::UUID().uuidString());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        // Tested after the flush, because errors of buffered writes may appear only then. A file
        // that could not be opened ends up here too.
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    // The stream was closed at the end of its block, before the file takes its final name.
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

} // namespace

// Records the timing read back through the summary's reader. With no reader it returns quietly and
// summaryMetadata stays as it was.
void Handler::createVideoSummary(MasterVersionsThumbnailsAggregate& aggregate, const std::filesystem::path& at,
                                 std::shared_ptr<const MediaIO::MediaIOModuleConfig> config) {
    inSlot(at, [&] { d_.thumbnailService->createSummaryVideo(aggregate.master, at, config); });
    auto reader = d_.thumbnailService->videoSummaryReader(aggregate.master);
    if (!reader)
        return;
    SummaryMetadata timing;
    timing.durationValue = reader->durationValue();
    timing.timescale = reader->durationTimescale();
    timing.frameCount = reader->frameCount();
    aggregate.summaryMetadata = timing;
}

// The JSON file is read back after the service's work, given three timing fields and replaced. A
// missing or unparsable file only gives a warning, so execute still goes on to the links.
void Handler::createStoryboardAssets(const MasterVersionsThumbnailsAggregate& aggregate,
                                     const std::filesystem::path& at) {
    inSlot(at, [&] { d_.thumbnailService->createStoryboardAssets(aggregate.master, at); });
    const auto& masterUuid = aggregate.master.internalUuid;
    auto infoURL = d_.thumbnailService->storyboardJSONURL(aggregate.master);
    std::optional<CoreMediaIO::StoryboardThumbnailInfo> info;
    if (infoURL) {
        std::ifstream in(*infoURL, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            // After a failed open neither test holds, so an absent file is not parsed and info
            // stays empty.
            if (in || in.eof())
                info = Platform::JSON::parse(text).get<CoreMediaIO::StoryboardThumbnailInfo>();
        } catch (const std::exception&) {
            info.reset();
        }
    }
    if (!info) {
        if (d_.logger)
            d_.logger->warning("#createStoryboardAssets: could not create storyboard info for master {}", masterUuid);
        return;
    }
    // Default metadata stands in when no summary timing was recorded, as when only the web assets
    // were wanted.
    const auto timing = aggregate.summaryMetadata.value_or(SummaryMetadata{});
    info->summaryDurationValue = timing.durationValue;
    info->summaryTimescale = timing.timescale;
    info->summaryFrameCount = timing.frameCount;
    const std::string encoded = Platform::JSON(*info).dump(); // an encoding failure is thrown
    // Only a present infoURL can have filled info, so the dereference is valid here.
    if (!writeAtomically(*infoURL, encoded) && d_.logger)
        d_.logger->warning("#createStoryboardAssets: could not write storyboard info file for master {}", masterUuid);
}

ThumbnailComputationStatusSet Handler::linkVideoSummary(const Persistence::Master& ofMaster,
                                                       const Persistence::Representation& to) const {
    auto status = to.thumbnailComputationStatus;
    auto master = d_.thumbnailService->videoSummaryURL(ofMaster);
    if (!exists(master))
        return status;
    // The representation with the master's own uuid is taken to have the file itself, so no link
    // is made.
    if (ofMaster.internalUuid == to.internalUuid) {
        status.insert(Status::videoSummaryIsPresent);
        return status;
    }
    auto version = d_.thumbnailService->videoSummaryURL(to);
    if (!version)
        return status;
    // A working file or link is kept whatever it points to; a dangling link counts as missing and
    // is replaced.
    if (!exists(version)) {
        makeFolder(*version);
        placeSymbolicLink(*master, *version, commonRoot(*master, *version));
    }
    status.insert(Status::videoSummaryIsPresent);
    return status;
}

ThumbnailComputationStatusSet Handler::linkStoryboardAssets(const Persistence::Master& ofMaster,
                                                           const Persistence::Representation& to) const {
    auto status = to.thumbnailComputationStatus;
    auto masterInfo = d_.thumbnailService->storyboardJSONURL(ofMaster);
    auto masterImage = d_.thumbnailService->storyboardURL(ofMaster);
    // Both master files are required, since the two flags are set together.
    if (!exists(masterInfo) || !exists(masterImage))
        return status;
    auto both = [&] {
        status.insert(Status::storyboardInfoIsPresent);
        status.insert(Status::storyboardImageIsPresent);
        return status;
    };
    if (ofMaster.internalUuid == to.internalUuid)
        return both();
    auto versionInfo = d_.thumbnailService->storyboardJSONURL(to);
    auto versionImage = d_.thumbnailService->storyboardURL(to);
    if (!versionInfo || !versionImage)
        return status;
    if (exists(versionInfo) && exists(versionImage))
        return both();
    makeFolder(*versionInfo);
    makeFolder(*versionImage);
    // A file already in place is not replaced: the link attempt then fails.
    for (auto [target, at] : {std::pair{*masterInfo, *versionInfo}, std::pair{*masterImage, *versionImage}}) {
        // Reached when just one of the version's two files existed beforehand. Called from
        // execute, the throw ends the master's run with a failure event before any status is
        // saved.
        if (exists(at))
            throw std::system_error(std::make_error_code(std::errc::file_exists), "cannot link " + at.string());
        placeSymbolicLink(target, at, commonRoot(target, at));
    }
    return both();
}

} // namespace SourceIngestion
