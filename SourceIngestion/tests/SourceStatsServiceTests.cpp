/*
 * Checks the numbers shown for a source: how many of its versions have a proxy file on disk, and
 * its analysis counts. The analytics fake supplies the versions, the proxy fake turns each uuid
 * into a file path, and a callback says whether the volume is mounted. One service goes through
 * all the states in turn, so flags set early still hold in later steps.
 */
#include <gtest/gtest.h>

#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"
#include "SourceIngestion/Shared/Infrastructure/SourceStatsService.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
namespace fs = std::filesystem;
using MediaIO::OptionalURL;

namespace {

// Only proxyURL gives a path; the other lookups return nothing.
class Proxies final : public MediaIO::VideoThumbnailUrlManager {
public:
    explicit Proxies(fs::path folder) : folder_(std::move(folder)) {}
    OptionalURL compositeURL(std::optional<std::int64_t>, const std::string&, Core::ThumbnailFormat) const override { return {}; }
    OptionalURL storyboardURL(std::optional<std::int64_t>, const std::string&, Core::ThumbnailFormat) const override { return {}; }
    OptionalURL storyboardJSONURL(std::optional<std::int64_t>, const std::string&) const override { return {}; }
    OptionalURL summaryURL(std::optional<std::int64_t>, const std::string&) const override { return {}; }
    OptionalURL scriptURL(std::optional<std::int64_t>, const std::string&, int) const override { return {}; }
    OptionalURL summaryURL(const Persistence::Master&) const override { return {}; }
    OptionalURL storyboardURL(const Persistence::Master&) const override { return {}; }
    OptionalURL storyboardJSONURL(const Persistence::Master&) const override { return {}; }
    OptionalURL summaryURL(const Persistence::Representation&) const override { return {}; }
    OptionalURL videoSummaryURL(std::optional<std::int64_t>, const std::string&) const override { return {}; }
    OptionalURL transcriptURL(std::optional<std::int64_t>, const std::string&, int) const override { return {}; }
    OptionalURL proxyURL(const std::string& forUuid, const std::string& sourceUuid) const override {
        // A uuid of under four characters has no proxy path: "V" gives none, while "V001" gives
        // folder/source uuid/V001.mov.
        if (forUuid.size() < 4)
            return std::nullopt;
        return folder_ / sourceUuid / (forUuid + ".mov");
    }
    OptionalURL proxyFolderURL(const std::string&) const override { return {}; }

private:
    fs::path folder_;
};

// A query is counted before it may throw, so failed calls are in the total too.
class Analytics final : public SourceAnalyticsQuerying {
public:
    SourceAnalysisCounts getSourceAnalysisCounts(std::int64_t) override {
        ++queries;
        if (failCounts)
            throw std::runtime_error("store closed");
        return {4, 3, 1, 0, 0, 0, 0, 0};
    }
    std::vector<RepresentationCacheMini> getRepresentationMiniForSources(const std::vector<std::int64_t>&) override {
        ++queries;
        if (failVersions)
            throw std::runtime_error("store closed");
        return versions;
    }
    std::vector<RepresentationCacheMini> versions;
    bool failCounts = false, failVersions = false;
    int queries = 0;
};

// Without an id the source looks like one that was never saved.
Persistence::Source sourceWithId(std::optional<std::int64_t> id) {
    Persistence::Source s(Persistence::SourceStatus::active, "file:///nowhere/source", std::nullopt);
    s.id = id;
    return s;
}

} // namespace

TEST(SourceStatsService, CountsProxiesOnDisk) {
    QuilloTest::TempDir dir;
    auto analytics = std::make_shared<Analytics>();
    bool mounted = true;
    auto source = sourceWithId(7);
    // The callback reads mounted by reference, so changing the variable later changes what this
    // same service sees.
    DefaultSourceStatsService service(analytics, std::make_shared<Proxies>(dir.path()), dir.path(),
                                      [&](const fs::path&) { return mounted; });
    // No versions on a mounted volume is a count of zero, not offline.
    EXPECT_EQ(service.proxyStat(source), ProxyStat{ProxyStat::Count{0}});
    // Three versions, of which "V" has no path. The count goes from 1 to 2 as the files of the
    // other two appear, so each call has to look at the disk again.
    analytics->versions = {{"V001"}, {"V002"}, {"V"}};
    dir.write(source.internalUuid() + "/V001.mov", "proxy");
    EXPECT_EQ(service.proxyStat(source), ProxyStat{ProxyStat::Count{1}});
    dir.write(source.internalUuid() + "/V002.mov", "proxy");
    EXPECT_EQ(service.proxyStat(source), ProxyStat{ProxyStat::Count{2}});
    // A failed version query gives zero although two proxies exist. analysisCounts behaves
    // differently and passes the error on to its caller.
    analytics->failVersions = true;
    EXPECT_EQ(service.proxyStat(source), ProxyStat{ProxyStat::Count{0}});
    // The query would still fail here, but an unmounted volume gives offline, not the zero of a
    // failed query.
    mounted = false;
    EXPECT_EQ(service.proxyStat(source), ProxyStat{ProxyStat::Offline{}});

    EXPECT_EQ(service.analysisCounts(source).masters, 4);
    analytics->failCounts = true;
    EXPECT_THROW(service.analysisCounts(source), std::runtime_error);

    // Neither call may reach analytics without an id to ask for: the counts are all default and
    // the proxies offline.
    const auto before = analytics->queries;
    EXPECT_EQ(service.analysisCounts(sourceWithId(std::nullopt)), SourceAnalysisCounts{});
    EXPECT_EQ(service.proxyStat(sourceWithId(std::nullopt)), ProxyStat{ProxyStat::Offline{}});
    EXPECT_EQ(analytics->queries, before) << "a source without id queries nothing";

    // The volume counts as mounted here, so offline comes from the missing proxy manager and
    // folder.
    DefaultSourceStatsService unconfigured(analytics, nullptr, std::nullopt, [](const fs::path&) { return true; });
    EXPECT_EQ(unconfigured.proxyStat(source), ProxyStat{ProxyStat::Offline{}});
    // Two counts differ by their number and two states by their kind; if they did not, the
    // equality checks above would prove nothing.
    EXPECT_NE(ProxyStat{ProxyStat::Count{3}}, ProxyStat{ProxyStat::Count{4}});
    EXPECT_NE(ProxyStat{ProxyStat::Calculating{}}, ProxyStat{ProxyStat::Offline{}});
}
