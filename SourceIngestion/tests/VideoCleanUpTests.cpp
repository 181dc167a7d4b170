/*
 * Exercises the three clean-up handlers that delete a video source's derived files: summaries,
 * storyboards and proxies. Each test puts small files or links in a temporary folder, lists
 * masters and versions in an in-memory repository, and runs a handler that learns the paths from a
 * fake URL manager. It then checks the count in the success event, what is left on disk and, for
 * summaries and storyboards, which aggregates were written back. The fakes share no state between
 * tests, but within a test a second run sees the disk as the first one left it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"
#include "Platform/Foundation/JSON.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterRepository.h"
#include "SourceIngestion/Maintenance/CommandHandlers/VideoCleanUpCommandHandlers.h"
#include "SourceIngestion/Thumbnail/ThumbnailRepository.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
namespace fs = std::filesystem;
using MediaIO::OptionalURL;
using Status = Persistence::ThumbnailComputationStatuses;

namespace {

// Files named after the kind and the uuid in one folder.
class Locations final : public MediaIO::VideoThumbnailUrlManager {
public:
    explicit Locations(fs::path folder) : folder_(std::move(folder)) {}
    OptionalURL compositeURL(std::optional<std::int64_t>, const std::string&, Core::ThumbnailFormat) const override { return {}; }
    // The uuid overloads and the Master overloads below build the same file names, so a storyboard
    // is found by its uuid whether it belongs to a master or to a version. For example, "VER1"
    // gives VER1.storyboard.jpg and VER1.storyboard.json.
    OptionalURL storyboardURL(std::optional<std::int64_t>, const std::string& uuid, Core::ThumbnailFormat) const override {
        return folder_ / (uuid + ".storyboard.jpg");
    }
    OptionalURL storyboardJSONURL(std::optional<std::int64_t>, const std::string& uuid) const override {
        return folder_ / (uuid + ".storyboard.json");
    }
    // Empty on purpose of the lookup by uuid: here a version's summary has a place only through
    // the Representation overload, and a master's only through the Master overload.
    OptionalURL summaryURL(std::optional<std::int64_t>, const std::string&) const override { return {}; }
    OptionalURL scriptURL(std::optional<std::int64_t>, const std::string&, int) const override { return {}; }
    OptionalURL summaryURL(const Persistence::Master& m) const override { return folder_ / (m.internalUuid + ".summary.mov"); }
    OptionalURL storyboardURL(const Persistence::Master& m) const override {
        return folder_ / (m.internalUuid + ".storyboard.jpg");
    }
    OptionalURL storyboardJSONURL(const Persistence::Master& m) const override {
        return folder_ / (m.internalUuid + ".storyboard.json");
    }
    OptionalURL summaryURL(const Persistence::Representation& r) const override {
        // Uuids shorter than four characters have no location. "V" therefore gets no summary path
        // while "VER1" does, which lets a test hold a version that is flagged but has no file to
        // look for.
        if (r.internalUuid.size() < 4)
            return std::nullopt;
        return folder_ / (r.internalUuid + ".summary.mov");
    }
    OptionalURL videoSummaryURL(std::optional<std::int64_t>, const std::string&) const override { return {}; }
    OptionalURL transcriptURL(std::optional<std::int64_t>, const std::string&, int) const override { return {}; }
    OptionalURL proxyURL(const std::string& uuid, const std::string& sourceUuid) const override {
        if (uuid.size() < 4)
            return std::nullopt;
        // Proxies sit one level deeper than the other files, in a folder named after the source:
        // source "SRC" and version "VER-A" give SRC/VER-A.mov.
        return folder_ / sourceUuid / (uuid + ".mov");
    }
    OptionalURL proxyFolderURL(const std::string&) const override { return {}; }

private:
    fs::path folder_;
};

// Hands out `stored` whatever source is asked for and collects writes in `saved`. The two lists
// stay apart, so a save never changes what the next fetch returns.
class Aggregates final : public ThumbnailRepository {
public:
    std::vector<MasterVersionsThumbnailsAggregate> fetchThumbnailsAggregates(const std::string&) override {
        return stored;
    }
    std::optional<MasterVersionsThumbnailsAggregate> fetchThumbnailsAggregate(const std::string&) override { return {}; }
    std::vector<MasterVersionsThumbnailsAggregate>
    fetchVideoThumbnailsAggregates(const std::string&, bool, const std::optional<std::vector<std::string>>&) override {
        return {};
    }
    MasterVersionsThumbnailsAggregate saveThumbnailsAggregate(const MasterVersionsThumbnailsAggregate& a) override {
        // Throws before recording, so a refused save leaves `saved` as it was.
        if (failSave)
            throw std::runtime_error("database locked");
        saved.push_back(a);
        return a;
    }
    std::vector<RepresentationThumnbnailIntegrity> fetchThumbnailIntegrity(const std::string&) override { return {}; }
    std::vector<RepresentationThumnbnailIntegrity> fetchThumbnailIntegrityForMaster(const std::string&) override {
        return {};
    }
    std::vector<MasterVersionsThumbnailsAggregate> stored, saved;
    bool failSave = false;
};

// Builds one master with its versions, each given as a uuid and whether it is flagged. The
// versions are keyed by uuid, so a repeated uuid would replace the earlier entry.
MasterVersionsThumbnailsAggregate video(const std::string& master, std::vector<std::pair<std::string, bool>> versions,
                                        Persistence::MediaFileTypes type = Persistence::MediaFileTypes::video) {
    MasterVersionsThumbnailsAggregate a;
    a.master.internalUuid = master;
    a.master.mediaFileType = type;
    for (auto& [uuid, flagged] : versions) {
        Persistence::Representation r;
        r.internalUuid = uuid;
        // A flagged version gets both statuses, so a test can tell that a clean-up clears its own
        // flag and leaves the other one.
        if (flagged) {
            r.thumbnailComputationStatus.insert(Status::videoSummaryIsPresent);
            r.thumbnailComputationStatus.insert(Status::storyboardInfoIsPresent);
        }
        a.representationsByUuid[uuid] = r;
    }
    return a;
}

} // namespace

TEST(VideoCleanUp, RemovesSummariesAndClearsTheirFlags) {
    QuilloTest::TempDir dir;
    auto repository = std::make_shared<Aggregates>();
    // MAST has two flagged versions, one of them too short for a location, and an unflagged one.
    // PHOT is flagged and has a file but is an image, so it must be left alone. MAS2 has files to
    // remove but no flag to clear.
    repository->stored = {video("MAST", {{"VER1", true}, {"VER2", false}, {"V", true}}),
                          video("PHOT", {{"VER3", true}}, Persistence::MediaFileTypes::image),
                          video("MAS2", {{"VER4", false}})};
    dir.write("MAST.summary.mov", "m");
    dir.write("VER2.summary.mov", "v");
    dir.write("PHOT.summary.mov", "kept");
    dir.write("MAS2.summary.mov", "m2");
    // The target "gone" is never created. A check that follows links would report this entry as
    // absent, so the handler has to look at the link itself to remove it.
    fs::create_symlink(dir.path() / "gone", dir.path() / "VER4.summary.mov");
    QuilloTest::RecordingLogger log;
    CleanUpSourceVideoSummariesCommandHandler handler(repository, std::make_shared<Locations>(dir.path()), log.logger());
    CleanUpSourceVideoSummariesCommand command;
    command.sourceUuid = "S";
    auto result = handler.execute(command);
    ASSERT_TRUE(result.isSuccess());
    // The four are MAST, VER2, MAS2 and the VER4 link. VER1 is flagged but has no file, so it adds
    // nothing, and VER2 is removed although it carries no flag: the count follows the disk, not
    // the flags.
    EXPECT_EQ(result.successEvent()->filesRemoved, 4) << "a dangling link counts";
    EXPECT_TRUE(fs::exists(dir.path() / "PHOT.summary.mov"));
    // MAS2 lost two files yet is not saved, because VER4 had no flag that could change.
    ASSERT_EQ(repository->saved.size(), 1u) << "only a master whose flags changed is written";
    EXPECT_FALSE(repository->saved[0].representationsByUuid["VER1"].thumbnailComputationStatus.contains(
        Status::videoSummaryIsPresent));
    EXPECT_FALSE(repository->saved[0].representationsByUuid["V"].thumbnailComputationStatus.contains(
        Status::videoSummaryIsPresent))
        << "a version without a location still loses its flag";
    EXPECT_EQ(log.linesContaining("[CommandHandler] Command succeeded: ").size(), 1u);

    // The files are gone by now, but `stored` still holds the flagged originals since fetches
    // return copies. The second run therefore has flags to clear again and reaches the save that
    // throws; the exception has to come back as a failure event with its message.
    repository->failSave = true;
    auto failed = handler.execute(command);
    ASSERT_TRUE(failed.isFailure());
    EXPECT_EQ(failed.failureEvent()->error, "database locked");
}

TEST(VideoCleanUp, RemovesStoryboardsOfMastersAndVersions) {
    QuilloTest::TempDir dir;
    auto repository = std::make_shared<Aggregates>();
    repository->stored = {video("MAST", {{"VER1", true}})};
    // Two files for the master and two for its version, which makes the four removals expected
    // below.
    for (const char* f : {"MAST.storyboard.jpg", "MAST.storyboard.json", "VER1.storyboard.jpg", "VER1.storyboard.json"})
        dir.write(f, "x");
    CleanUpSourceVideoWebAssetsCommandHandler handler(repository, std::make_shared<Locations>(dir.path()));
    CleanUpSourceVideoWebAssetsCommand command;
    command.sourceUuid = "S";
    auto result = handler.execute(command);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.successEvent()->filesRemoved, 4);
    ASSERT_EQ(repository->saved.size(), 1u);
    EXPECT_FALSE(repository->saved[0].representationsByUuid["VER1"].thumbnailComputationStatus.contains(
        Status::storyboardInfoIsPresent));
    // Both flags were set at the start, so this shows that removing storyboards does not touch the
    // summary flag.
    EXPECT_TRUE(repository->saved[0].representationsByUuid["VER1"].thumbnailComputationStatus.contains(
        Status::videoSummaryIsPresent));
}

namespace {

// Masters and versions of one source, as the proxies clean-up reads them.
class Masters final : public MasterRepository {
public:
    SavedMasterWithVersions save(const MasterAggregate&, const std::vector<VersionAggregate>&) override { return {}; }
    void refreshMetadata(const std::string&, const MasterEditFields&, const std::vector<VersionAggregate>&) override {}
    std::vector<StructureOfVersionAggregate> refreshMetadata(const std::string&, const MasterEditFields&,
                                                             const std::vector<VersionAggregate>&, const std::string&,
                                                             const StructuresOfVersions&) override {
        return {};
    }
    std::vector<StructureOfVersionAggregate> save(const std::string&,
                                                  const std::vector<StructureOfVersionAggregate>&) override {
        return {};
    }
    SavedMasterWithStructures save(const MasterAggregate&, const std::vector<VersionAggregate>&,
                                   const StructuresOfVersions&) override {
        return {};
    }
    std::optional<MasterAggregate> getMasterAggregate(const std::string&) override { return {}; }
    std::vector<VersionAggregate> getVersionsAggregates(const std::string& master) override {
        // Fails only when versions are read, after the masters have been listed, so the error
        // arises in the middle of a run.
        if (failVersions)
            throw std::runtime_error("database locked");
        std::vector<VersionAggregate> out;
        // A master that was not added has no entry here; operator[] then creates an empty list and
        // the result is empty.
        for (const auto& uuid : versionsOf[master]) {
            VersionAggregate v;
            v.version.internalUuid = uuid;
            out.push_back(v);
        }
        return out;
    }
    std::vector<MasterAggregate> getMastersAggregates(const std::string& source) override {
        // Only "SRC" has masters, which makes any other source uuid an unknown one.
        return source == "SRC" ? masters : std::vector<MasterAggregate>{};
    }
    std::vector<VersionAggregate> getVersionsAggregatesOfSource(const std::string&) override { return {}; }
    std::vector<VersionAggregate> getVersionsAggregates(const std::set<std::int64_t>&) override { return {}; }
    std::map<std::string, std::vector<std::string>> getVersionsUuidPerMasters(const std::vector<std::string>&) override {
        return {};
    }
    std::vector<StructureOfVersionAggregate> getStructuresOfVersionsAggregates(const std::string&) override {
        return {};
    }

    // Fills both lists together, so that each master returned for "SRC" has its versions under the
    // same uuid.
    void add(const std::string& uuid, Persistence::MediaFileTypes type, std::vector<std::string> versions) {
        MasterAggregate m;
        m.master.internalUuid = uuid;
        m.master.mediaFileType = type;
        masters.push_back(m);
        versionsOf[uuid] = std::move(versions);
    }
    std::vector<MasterAggregate> masters;
    std::map<std::string, std::vector<std::string>> versionsOf;
    bool failVersions = false;
};

void touch(const fs::path& path) {
    // An ofstream does not create missing folders, so without this the file would silently not be
    // written. An existing folder is no error.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "movie";
}

} // namespace

TEST(VideoCleanUp, RemovesTheProxiesOfVideoVersionsOnly) {
    QuilloTest::TempDir folder("proxies-cleanup");
    auto masters = std::make_shared<Masters>();
    // The four versions cover four cases: VER-A has a plain file, VER-B a link without a target,
    // VER-C a link to a movie, and VER-D nothing at all.
    masters->add("MOVIE-1", Persistence::MediaFileTypes::video, {"VER-A", "VER-B", "VER-C", "VER-D"});
    masters->add("IMAGE-1", Persistence::MediaFileTypes::image, {"VER-I"});
    const auto proxies = folder.path() / "SRC";
    touch(proxies / "VER-A.mov");
    touch(proxies / "VER-I.mov");
    // A link whose movie is gone stays, uncounted; a link to a movie is removed, not the movie.
    fs::create_symlink(folder.path() / "gone.mov", proxies / "VER-B.mov");
    touch(folder.path() / "kept.mov");
    fs::create_symlink(folder.path() / "kept.mov", proxies / "VER-C.mov");
    CleanUpSourceVideoProxiesCommandHandler handler(masters, std::make_shared<Locations>(folder.path()));

    CleanUpSourceVideoProxiesCommand command;
    command.sourceUuid = "SRC";
    auto result = handler.execute(command);
    ASSERT_TRUE(result.isSuccess());
    // VER-A and the VER-C link. The dangling VER-B link is not counted, unlike in the summaries
    // clean-up, where such a link is removed and counted.
    EXPECT_EQ(result.successEvent()->filesRemoved, 2);
    EXPECT_FALSE(fs::exists(proxies / "VER-A.mov"));
    // exists() on a path follows links, so the link's own status is asked for; this way only the
    // removal of the link itself satisfies the check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(proxies / "VER-C.mov")));
    EXPECT_TRUE(fs::exists(folder.path() / "kept.mov"));
    EXPECT_TRUE(fs::is_symlink(proxies / "VER-B.mov"));
    EXPECT_TRUE(fs::exists(proxies / "VER-I.mov")) << "an image master's files are not proxies";

    // A source without masters is a success with nothing removed, not an error.
    command.sourceUuid = "UNKNOWN";
    auto unknown = handler.execute(command);
    ASSERT_TRUE(unknown.isSuccess());
    EXPECT_EQ(unknown.successEvent()->filesRemoved, 0);

    // The source has to be "SRC" again: with an unknown one there are no masters, so the versions
    // would not be read and nothing would throw.
    masters->failVersions = true;
    command.sourceUuid = "SRC";
    auto failed = handler.execute(command);
    ASSERT_FALSE(failed.isSuccess());
    EXPECT_EQ(failed.failureEvent()->sourceUuid, "SRC");
    EXPECT_EQ(failed.failureEvent()->error, "database locked");
}

TEST(VideoCleanUp, AProxiesCommandIsStoredUnderItsCodingKeys) {
    CleanUpSourceVideoProxiesSucceededEvent event;
    event.sourceUuid = "SRC";
    event.filesRemoved = 3;
    Platform::JSON j = event;
    // The whole object is compared, so a renamed, missing or additional key fails the test.
    EXPECT_EQ(j, (Platform::JSON{{"sourceUuid", "SRC"}, {"filesRemoved", 3}}));
    CleanUpSourceVideoProxiesCommand command;
    command.sourceUuid = "SRC";
    EXPECT_EQ(Platform::JSON(command), (Platform::JSON{{"sourceUuid", "SRC"}}));
}
