// The source, master and metadata aggregates of ingestion: their volume
// rules, identities, paths and stored forms.

#include <gtest/gtest.h>

#include "SourceIngestion/CatalogProcessing/Domain/MasterAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/MetadataEntities.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"

using namespace SourceIngestion;
using Platform::JSON;

namespace {

// Two volumes from here can differ in nothing but uuid and url, so each result below rests on one
// of those two.
Persistence::Volume volume(const std::string& uuid, const std::string& url) {
    return Persistence::Volume(std::nullopt, uuid, "V", url, Persistence::Volume::BackupType::Unknown, false);
}

Persistence::Source sourceWithUuid(const std::string& uuid) {
    Persistence::Source source;
    source.url = "file:///photos/";
    source.setInternalUuid(uuid);
    return source;
}

// Goes through text and not merely a JSON value, so what comes back is what a stored string would
// give.
template <typename T> T roundTrip(const T& value) {
    return JSON::parse(JSON(value).dump()).get<T>();
}

} // namespace

TEST(SourceAggregate, VolumeRulesKeepTheFirstOfferedAndNeverTheRoot) {
    auto root = volume("R", "file:///Volumes/A/");
    // X is dropped because its url is the root's. The second B is dropped for its repeated uuid,
    // though its url is new. D stays, although it repeats C's url: among master volumes only the
    // uuid is compared, and the url only against the root.
    SourceAggregate aggregate(sourceWithUuid("S"), root,
                              {volume("X", "file:///Volumes/A/"), volume("B", "file:///Volumes/B/"),
                               volume("B", "file:///Volumes/B2/"), volume("C", "file:///Volumes/C/"),
                               volume("D", "file:///Volumes/C/")},
                              {});
    std::vector<std::string> uuids;
    for (const auto& v : aggregate.masterFilesVolumes)
        uuids.push_back(v.uuid);
    EXPECT_EQ(uuids, (std::vector<std::string>{"B", "C", "D"}));

    // B is refused by uuid although its url is new, and Z by the root's url although its uuid is
    // new, so the size stays 3. E passes both checks and goes to the end.
    aggregate.addMasterFileVolume(volume("B", "file:///Volumes/Other/"));
    aggregate.addMasterFileVolume(volume("Z", "file:///Volumes/A/"));
    EXPECT_EQ(aggregate.masterFilesVolumes.size(), 3u);
    aggregate.addMasterFileVolume(volume("E", "file:///Volumes/E/"));
    EXPECT_EQ(aggregate.masterFilesVolumes.back().uuid, "E");

    // Decoding keeps what was stored, repetitions included.
    JSON j = aggregate;
    // B, C, D and E plus a second B make five. The constructor's rules would have dropped the
    // repetition, so decoding must not apply them.
    j["masterFilesVolumes"].push_back(j["masterFilesVolumes"][0]);
    EXPECT_EQ(j.get<SourceAggregate>().masterFilesVolumes.size(), 5u);
}

TEST(SourceAggregate, MatchingPrefersTheRootAndIgnoresATrailingSlash) {
    SourceAggregate aggregate(sourceWithUuid("S"), volume("R", "file:///Volumes/A/"),
                              {volume("B", "file:///Volumes/B")}, {});
    // Pushed straight into the field, because addMasterFileVolume would refuse the root's url.
    // With two volumes at the same url, the answer R shows that the root wins.
    aggregate.masterFilesVolumes.push_back(volume("R2", "file:///Volumes/A/"));
    EXPECT_EQ(aggregate.volume(volume("?", "file:///Volumes/A/"))->uuid, "R");
    // The slash is ignored in both directions: here the url asked for lacks it while the root has
    // it, and on the next line the stored B lacks it.
    EXPECT_EQ(aggregate.volume(volume("?", "file:///Volumes/A"))->uuid, "R");
    EXPECT_EQ(aggregate.volume(volume("?", "file:///Volumes/B/"))->uuid, "B");
    EXPECT_FALSE(aggregate.volume(volume("?", "file:///Volumes/C/")));
}

TEST(SourceAggregate, IdentityIngestionStampAndNewSources) {
    SourceAggregate a(sourceWithUuid("S"), volume("R", "file:///a/"), {}, {});
    // A different root volume and an extra master volume leave the two equal, while another source
    // uuid, T below, makes them differ.
    SourceAggregate b(sourceWithUuid("S"), volume("Q", "file:///b/"), {volume("X", "file:///x/")}, {});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.entityUuid(), "S");
    EXPECT_NE(a, SourceAggregate(sourceWithUuid("T"), volume("R", "file:///a/"), {}, {}));

    // Set beforehand to show that applying an event whose last argument is empty clears the old
    // fingerprint instead of keeping it.
    a.source.lastIngestionFingerprint = "old";
    Persistence::SourceIngestionEvent event(std::nullopt, Platform::dateWithTimeIntervalSinceReferenceDate(1000),
                                            Persistence::SourceIngestionStatus::loadCatalogSuccess, std::nullopt);
    a.applyIngestionEvent(event);
    EXPECT_FALSE(a.source.lastIngestionFingerprint);
    EXPECT_EQ(a.source.lastIngestionStatus, Persistence::SourceIngestionStatus::loadCatalogSuccess);
    EXPECT_EQ(a.source.lastIngestionDate, event.date);

    a.setSourceName("Renamed");
    EXPECT_EQ(a.source.name, "Renamed");
    // The new source takes its name from the last component of the url, here Shoot, and has no
    // volume id while it is inactive.
    auto made = SourceAggregate::makeSource("file:///nowhere-for-tests/Shoot", Persistence::SourceType::Finder);
    EXPECT_EQ(made.status, Persistence::SourceStatus::inactive);
    EXPECT_EQ(made.type, Persistence::SourceType::Finder);
    EXPECT_FALSE(made.volumeId);
    EXPECT_EQ(made.name, "Shoot");
}

TEST(SourceAggregate, RootFoldersAndFolderCoding) {
    // The trailing slash does not empty the name: "/photos/2020/" gives 2020. The 9 serves both as
    // the folder's own id and as rootFSFolderId, and both survive the round trip.
    SourceFileSystemFolderAggregate root(4, 9, "/photos/2020/", std::string("NODE"), 2);
    const auto& folder = root.fsFolderAggregate();
    EXPECT_EQ(folder.name, "2020");
    EXPECT_EQ(folder.level, 0);
    EXPECT_EQ(folder.relativePath, "");
    EXPECT_TRUE(folder.isTouched);
    EXPECT_TRUE(folder.hasMasters);
    EXPECT_EQ(folder.id, std::optional<std::int64_t>(9));
    EXPECT_EQ(root.sourceFileSystemFolder().rootPath, "/photos/2020/");
    auto back = roundTrip(root);
    EXPECT_EQ(back.fsFolderAggregate(), folder);
    EXPECT_EQ(back.sourceFileSystemFolder().rootFSFolderId, std::optional<std::int64_t>(9));

    FileSystemFolderAggregate unsaved(std::nullopt, "x", std::nullopt, std::nullopt, false, std::nullopt,
                                      std::nullopt, 1, std::nullopt, "/x", false);
    JSON j = unsaved;
    // An empty id is left out of the JSON altogether, and decoding accepts its absence.
    EXPECT_FALSE(j.contains("id"));
    EXPECT_FALSE(roundTrip(unsaved).id);
    // Unlike id, isTouched is required: when the key is missing, decoding throws rather than
    // assuming false.
    j.erase("isTouched");
    EXPECT_THROW((void)j.get<FileSystemFolderAggregate>(), Platform::DecodingError);

    Persistence::FileSystemFolder record;
    record.id = 3;
    record.name = "r";
    record.hasMasters = true;
    // A folder built from a stored record starts untouched at level 0 with an empty relative path,
    // whereas the source root above starts touched.
    FileSystemFolderAggregate fromRecord(record);
    EXPECT_EQ(fromRecord.level, 0);
    EXPECT_FALSE(fromRecord.isTouched);
    EXPECT_EQ(fromRecord.relativePath, "");
    // With nothing after the slash, the slash itself is the name, so the result is not empty.
    EXPECT_EQ(lastPathComponent("/"), "/");
    EXPECT_EQ(lastPathComponent("a"), "a");

    SourceCredentialsAggregate c1(Persistence::SourceCredential{}, "S"), c2(Persistence::SourceCredential{}, "S");
    // Equality rests on the shared source uuid S and not on the credentials, so the round trip has
    // to check userId separately.
    c2.credentials.userId = "other";
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(roundTrip(c2).credentials.userId, "other");
}

TEST(MasterAggregate, AbsolutePathAndCoding) {
    Persistence::Master master;
    master.internalUuid = "M";
    master.masterPath = "img.jpg";
    // An empty location adds nothing between volume and file. "/Trip/Day 1/" is joined to
    // "/Volumes/Disk/" without doubling the slash.
    MasterAggregate aggregate(master, volume("V", "file:///Volumes/Disk/"),
                              Persistence::PathLocation(std::nullopt, ""), "S");
    EXPECT_EQ(aggregate.absolutePath(), std::optional<std::string>("/Volumes/Disk/img.jpg"));
    aggregate.pathLocation = Persistence::PathLocation(std::nullopt, "/Trip/Day 1/");
    EXPECT_EQ(aggregate.absolutePath(), std::optional<std::string>("/Volumes/Disk/Trip/Day 1/img.jpg"));
    MasterAggregate noPath = aggregate;
    // Without masterPath there is no absolute path, even though volume and location are still set.
    noPath.master.masterPath.reset();
    EXPECT_FALSE(noPath.absolutePath());
    MasterAggregate noLocation = aggregate;
    // Without a location the master's path is returned as it stands, with no volume in front.
    noLocation.pathLocation.reset();
    noLocation.master.masterPath = "relative/file.jpg";
    EXPECT_EQ(noLocation.absolutePath(), std::optional<std::string>("relative/file.jpg"));

    MasterAggregate other = aggregate;
    // Volume and location take no part in equality; the master's uuid M is enough.
    other.volume = volume("W", "file:///else/");
    other.pathLocation.reset();
    EXPECT_EQ(other, aggregate);
    EXPECT_EQ(aggregate.entityUuid(), "M");

    // This list lives in memory only: it is not written, so it comes back empty however many
    // folders it held.
    noLocation.updatedFolderAgregates.push_back(FileSystemFolderAggregate{});
    JSON j = noLocation;
    EXPECT_FALSE(j.contains("pathLocation"));
    EXPECT_FALSE(j.contains("updatedFolderAgregates"));
    auto back = roundTrip(noLocation);
    EXPECT_FALSE(back.pathLocation);
    EXPECT_TRUE(back.updatedFolderAgregates.empty());
    EXPECT_EQ(back.sourceUuid, "S");
}

TEST(MetadataEntities, IdentityAndCoding) {
    EXIFEntity a, b;
    a.exif.externalId = "v1";
    b.exif.externalId = "v2";
    EXPECT_EQ(a, b); // no ids yet
    // The differing external ids did not matter above, but an id on one side alone makes the two
    // unequal.
    b.exif.id = 4;
    EXPECT_NE(a, b);
    // Lookup values compare by their text, so ids 1 and 2 make no difference.
    EXPECT_EQ(Persistence::CameraMaker({1, "Canon"}), Persistence::CameraMaker({2, "Canon"}));

    JSON j = a;
    // Empty parts are not written at all, which leaves exif as the single key.
    EXPECT_EQ(j.size(), 1u);
    EXPECT_TRUE(j.contains("exif"));
    a.cameraMaker = Persistence::CameraMaker{std::nullopt, "Canon"};
    a.iso = Persistence::ISO{std::nullopt, 200};
    auto back = roundTrip(a);
    ASSERT_TRUE(back.cameraMaker);
    EXPECT_EQ(back.cameraMaker->maker, "Canon");
    EXPECT_EQ(back.iso->value, 200);
    EXPECT_FALSE(back.gps);

    IPTCEntity i1, i2;
    i1.iptc.externalId = "v1";
    i2.iptc.externalId = "v1";
    // Here, unlike EXIFEntity, the external id decides: a city on one side changes nothing, while
    // v2 against v1 does.
    i2.imageCity = Persistence::City{std::nullopt, "Lyon"};
    EXPECT_EQ(i1, i2);
    i2.iptc.externalId = "v2";
    EXPECT_NE(i1, i2);
    EXPECT_EQ(roundTrip(i2).imageCity->name, "Lyon");
    // The iptc part is required, so an empty object throws instead of giving an empty entity.
    EXPECT_THROW((void)JSON::object().get<IPTCEntity>(), Platform::DecodingError);
}
