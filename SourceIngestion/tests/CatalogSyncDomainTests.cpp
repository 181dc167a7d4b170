// Stored forms of the sync's commands, events and values: the keys they
// write, what they refuse to read, and their identities.

#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogIncrementalReport.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncCommands.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncEvents.h"
#include "SourceIngestion/CatalogSync/Domain/SyncAggregates.h"

using namespace SourceIngestion;
using Platform::DecodingError;
using Platform::JSON;

namespace {

// Everything but the uuid is fixed, so two sources from this helper differ in their uuid alone.
Persistence::Source aSource(const std::string& uuid = "SRC-1") {
    Persistence::Source source;
    source.id = 7;
    source.name = "Trip";
    source.url = "file:///photos/Trip/";
    source.volumeId = 3;
    source.type = Persistence::SourceType::Finder;
    source.setInternalUuid(uuid);
    return source;
}

// Goes through JSON text rather than just a JSON value, so anything lost when writing or parsing
// shows up as well.
template <typename T> T roundTrip(const T& value) {
    return JSON::parse(JSON(value).dump()).get<T>();
}

// Expects an object, since only object entries have keys. The set makes comparisons independent of
// key order.
std::set<std::string> keysOf(const JSON& j) {
    std::set<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.insert(it.key());
    return keys;
}

// Passes only on a DecodingError. A value that decodes, or an exception of another kind, fails
// with the JSON in the message. Handlers are tried in order, so the specific one stands before the
// general one.
template <typename T>::testing::AssertionResult refuses(const JSON& j) {
    try {
        (void)j.get<T>();
        return ::testing::AssertionFailure() << "decoded " << j.dump();
    } catch (const DecodingError&) {
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "wrong error " << e.what() << " for " << j.dump();
    }
}

// Every key is required: dropping any one makes decoding fail.
template <typename T> void expectEveryKeyRequired(const T& value) {
    // The keys come from the value's own output, so an optional key that was left out is not
    // tested. Callers must pass a value whose written keys are all mandatory.
    JSON j = value;
    for (const auto& key : keysOf(j)) {
        // A fresh copy each round leaves exactly one key missing, so a refusal can be traced to
        // that key.
        JSON missing = j;
        missing.erase(key);
        EXPECT_TRUE(refuses<T>(missing)) << T::qualifiedTypeName << " without " << key;
    }
}

// Returns an empty string when decoding succeeds, which then fails the comparison with the
// expected message.
std::string decodeError(const char* text) {
    try {
        (void)JSON::parse(text).get<CatalogIncrementalTimeWindow>();
    } catch (const DecodingError& e) {
        return e.what();
    }
    return "";
}

} // namespace

// A window is stored as an object with a single key naming the case and an empty object as its
// value.
TEST(CatalogIncrementalTimeWindowCoding, OneKnownCaseWithAnObject) {
    EXPECT_EQ(JSON::parse(R"({"oneDay":{}})").get<CatalogIncrementalTimeWindow>(),
              CatalogIncrementalTimeWindow::oneDay);
    // Only known case names are counted, so the extra key does no harm. Below, an empty object has
    // none and the pair oneHour and oneDay has two; both give the same message.
    EXPECT_EQ(JSON::parse(R"({"oneWeek":{},"later":3})").get<CatalogIncrementalTimeWindow>(),
              CatalogIncrementalTimeWindow::oneWeek);
    EXPECT_EQ(decodeError("{}"), "Invalid number of keys found, expected one.");
    EXPECT_EQ(decodeError(R"({"oneHour":{},"oneDay":{}})"), "Invalid number of keys found, expected one.");
    // The case name alone is not enough: its value must be an object, so true is refused.
    EXPECT_TRUE(refuses<CatalogIncrementalTimeWindow>(JSON::parse(R"({"oneHour":true})")));

    struct Case {
        CatalogIncrementalTimeWindow window;
        const char* json;
        const char* text;
        std::optional<double> seconds;
    };
    // The window none has no interval at all, which differs from an interval of zero. A week is 7
    // times 86400, or 604800 seconds.
    for (const Case& c :
         {Case{CatalogIncrementalTimeWindow::none, R"({"none":{}})", "none", std::nullopt},
          Case{CatalogIncrementalTimeWindow::oneHour, R"({"oneHour":{}})", "1 hour", 3600.0},
          Case{CatalogIncrementalTimeWindow::oneDay, R"({"oneDay":{}})", "1 day", 86400.0},
          Case{CatalogIncrementalTimeWindow::oneWeek, R"({"oneWeek":{}})", "1 week", 604800.0}}) {
        EXPECT_EQ(JSON(c.window).dump(), c.json);
        EXPECT_EQ(roundTrip(c.window), c.window);
        EXPECT_EQ(description(c.window), c.text);
        EXPECT_EQ(timeInterval(c.window), c.seconds);
    }
}

TEST(CatalogSyncCommandCoding, UuidsSessionsAndEntities) {
    // Both commands concern the same source and file, yet every construction must produce new
    // command and session uuids.
    ApplyCatalogChangesCommand a(aSource(), {"/p/a.jpg"}, {}, {}, {FileMove{"/p/b.jpg", "/p/c.jpg"}}, {}, {},
                                 {}, {}, {});
    ApplyCatalogChangesCommand b(aSource(), {"/p/a.jpg"}, {}, {}, {}, {}, {}, {}, {}, {});
    EXPECT_NE(a.uuid, b.uuid);
    EXPECT_NE(a.sessionUuid, b.sessionUuid);
    EXPECT_NE(a.uuid, a.sessionUuid);
    // Decoding must bring back the stored uuids instead of generating new ones, or a command read
    // back would lose its identity.
    auto back = roundTrip(a);
    EXPECT_EQ(back.uuid, a.uuid);
    EXPECT_EQ(back.sessionUuid, a.sessionUuid);
    EXPECT_EQ(back.renamedFiles, a.renamedFiles);
    EXPECT_EQ(back.entityUuid(), "SRC-1");
    expectEveryKeyRequired(a);

    CheckIncrementalChangeCommand check("SRC-1");
    EXPECT_EQ(check.sessionUuid, "CHECK_INCREMENTAL");
    // The constant has 17 characters, with no terminator counted.
    EXPECT_EQ(CheckIncrementalChangeCommand::checkSessionUuid.size(), 17u);
    JSON stored = check;
    // The fixed session uuid is only what the constructor sets; a stored value takes precedence
    // when decoding.
    stored["sessionUuid"] = "OTHER";
    EXPECT_EQ(stored.get<CheckIncrementalChangeCommand>().sessionUuid, "OTHER");
    expectEveryKeyRequired(check);

    // The caller chooses the command uuid, while the ingestion uuid is generated and doubles as
    // the session uuid. That is why the stored form has no sessionUuid key.
    SyncCatalogCommand sync("CALLER-UUID", "SRC-1", CatalogIncrementalTimeWindow::oneHour);
    EXPECT_EQ(sync.uuid, "CALLER-UUID");
    EXPECT_FALSE(sync.ingestionUuid().empty());
    EXPECT_EQ(sync.sessionUuid, sync.ingestionUuid());
    EXPECT_EQ(keysOf(JSON(sync)),
              (std::set<std::string>{"uuid", "sourceUuid", "ingestionUuid", "timeWindow"}));
    auto syncBack = roundTrip(sync);
    EXPECT_EQ(syncBack.ingestionUuid(), sync.ingestionUuid());
    EXPECT_EQ(syncBack.timeWindow, CatalogIncrementalTimeWindow::oneHour);
    EXPECT_EQ(syncBack.commandTypeName(), "QuilloSourceIngestion.SyncCatalogCommand");
    expectEveryKeyRequired(sync);

    SyncModifiedNodesCommand nodes("SRC-1", {"N1"});
    JSON nodesJSON = nodes;
    // An empty list is accepted, while a missing one is refused by the check below.
    nodesJSON["nodesExternalIds"] = JSON::array();
    EXPECT_TRUE(nodesJSON.get<SyncModifiedNodesCommand>().nodesExternalIds.empty());
    expectEveryKeyRequired(nodes);

    DeleteRepresentationsCommand reps("SRC-1", {"V1"}, DeleteRepresentationsCommand::Reason::recreatedBySync);
    JSON repsJSON = reps;
    EXPECT_EQ(repsJSON["reason"], "recreatedBySync");
    EXPECT_EQ(roundTrip(reps).reason, DeleteRepresentationsCommand::Reason::recreatedBySync);
    // Reasons are matched with exact case, so a capital first letter makes the command unreadable.
    repsJSON["reason"] = "RecreatedBySync";
    EXPECT_TRUE(refuses<DeleteRepresentationsCommand>(repsJSON));

    // A drain belongs to no single source and so has no entity uuid, unlike the commands below,
    // which report their source's.
    DrainExternalWritesCommand drain;
    EXPECT_EQ(drain.entityUuid(), std::nullopt);
    EXPECT_EQ(DeleteFileSystemFoldersCommand(aSource(), "S", {1, 2}).entityUuid(), "SRC-1");
    EXPECT_EQ(RemoveFilesOfVersionsNotRecreatedCommand(aSource(), "S", {"R"}).entityUuid(), "SRC-1");
    EXPECT_EQ(nodes.entityUuid(), "SRC-1");
    expectEveryKeyRequired(DeleteFileSystemFoldersCommand(aSource(), "S", {1, 2}));
    expectEveryKeyRequired(RemoveFilesOfVersionsNotRecreatedCommand(aSource(), "S", {"R", "R"}));
    expectEveryKeyRequired(DeleteMastersCommand("SRC-1", {"M"}));
    expectEveryKeyRequired(DeleteNodesCommand("SRC-1", {"N"}));
    expectEveryKeyRequired(ExternalWritesDrainFailedEvent("C", "boom"));
}

// Equality ignores most fields, so the contents that matter after a round trip have to be compared
// one by one.
TEST(SyncAggregatesIdentity, AggregatesCompareByIdentityOnly) {
    CatalogSyncAggregate first{aSource(), nullptr, Platform::Date{}};
    // The two differ in date and fingerprint but share SRC-1, so they are equal. Changing just the
    // uuid to SRC-2 makes them unequal.
    CatalogSyncAggregate second{aSource(), nullptr, Platform::now()};
    second.fingerprint = std::make_shared<const CatalogKit::CatalogQuickFingerprint>(
        Platform::Date{}, 1, 1, 0, 0, 0, 0, 2, std::nullopt, std::nullopt);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first == (CatalogSyncAggregate{aSource("SRC-2"), nullptr, Platform::Date{}}));
    auto aggregateBack = roundTrip(second);
    ASSERT_TRUE(aggregateBack.fingerprint);
    // Compared through the pointers, because the aggregates' own equality would not notice a lost
    // or changed fingerprint.
    EXPECT_EQ(*aggregateBack.fingerprint, *second.fingerprint);
    EXPECT_FALSE(JSON(first).contains("fingerprint"));

    // Identity here is the node's id. With no id on either side the two are equal despite
    // different sources and representations, and giving one an id separates them.
    NodeSyncAggregate withoutId{Persistence::Node{}, {}, "SRC-1"};
    NodeSyncAggregate otherWithoutId{Persistence::Node{}, {RepresentationUuids{1, "U", "E"}}, "SRC-2"};
    EXPECT_EQ(withoutId, otherWithoutId);
    NodeSyncAggregate withId = withoutId;
    withId.node.id = 4;
    EXPECT_FALSE(withId == withoutId);

    // Only the uuid U is shared; id, external id, name, path and the last number all differ.
    EXPECT_EQ((FinderMasterFileAggregate{1, "U", "E", "N", "P", 2}),
              (FinderMasterFileAggregate{9, "U", "", "", "", 0}));
}

TEST(SyncAggregatesCoding, OptionalKeysLeftOutArraysAlwaysWritten) {
    // All fields are optional and left out when unset, so a default value is written as an empty
    // object and must still be readable.
    EXPECT_EQ(JSON(MovedMaster{}).dump(), "{}");
    EXPECT_EQ(roundTrip(MovedMaster{}), MovedMaster{});
    MovedMaster moved{3, std::string("/p/a.jpg"), 5};
    EXPECT_EQ(roundTrip(moved), moved);

    DeletedMaster deleted{1, "M1", std::nullopt, {}, {}};
    // The unset masterPath leaves no key, while the two empty lists are still written.
    EXPECT_EQ(keysOf(JSON(deleted)),
              (std::set<std::string>{"masterId", "masterUuid", "versionsIds", "versionsUuids"}));
    EXPECT_EQ(roundTrip(deleted), deleted);
    deleted.masterPath = std::string("/p/a.jpg");
    deleted.versionsIds = {4, 5};
    deleted.versionsUuids = {"V4", "V5"};
    EXPECT_EQ(roundTrip(deleted), deleted);

    JSON reps = DeletedRepresentations{"SRC-1", {1}, {"R1"}};
    // A missing array is an error and is not read as an empty list.
    reps.erase("representationsIds");
    EXPECT_TRUE(refuses<DeletedRepresentations>(reps));

    JSON file = FinderMasterFileAggregate{1, "U", "E", "N", "P", 2};
    // A null is refused in the same way as a missing key; it does not become an empty string.
    file["parentNodeUuid"] = nullptr;
    EXPECT_TRUE(refuses<FinderMasterFileAggregate>(file));
}

TEST(CatalogSyncEventCoding, KeysSetsListsAndDescriptions) {
    CatalogSyncScheduledSucceesEvent scheduled("SRC-1", {});
    EXPECT_TRUE(JSON(scheduled)["scheduledMastersUuids"].is_array());
    EXPECT_TRUE(JSON(scheduled)["scheduledMastersUuids"].empty());

    JSON nodes = ModifiedNodesSyncedSuccessEvent("SRC-1", {"a", "b"});
    // The ids are held in a set, so b, a, b collapses to a and b when decoded.
    nodes["nodesExternalIds"] = JSON::array({"b", "a", "b"});
    EXPECT_EQ(nodes.get<ModifiedNodesSyncedSuccessEvent>().nodesExternalIds,
              (std::set<std::string>{"a", "b"}));

    // This event keeps a list: order and repeats must survive, unlike the set above.
    VersionFilesRemovedSuccessEvent removed("SRC-1", {"R2", "R1", "R2"});
    EXPECT_EQ(roundTrip(removed).removedRepresentationsUuids, (std::vector<std::string>{"R2", "R1", "R2"}));

    JSON folders = FileSystemFoldersDeletedSuccessEvent(7, "SRC-1", {3});
    // The lowercase f is part of the stored key. The evenly capitalised spelling is refused, so
    // renaming the key would make stored events unreadable.
    EXPECT_TRUE(folders.contains("deletedfileSystemFolderIds"));
    folders["deletedFileSystemFolderIds"] = folders["deletedfileSystemFolderIds"];
    folders.erase("deletedfileSystemFolderIds");
    EXPECT_TRUE(refuses<FileSystemFoldersDeletedSuccessEvent>(folders));

    JSON failed = CatalogSyncFailedEvent("SRC-1", "boom");
    // Unknown keys are ignored, so an event with extra fields can still be read, but a missing
    // error is refused.
    failed["extra"] = 1;
    EXPECT_EQ(failed.get<CatalogSyncFailedEvent>().error, "boom");
    failed.erase("error");
    EXPECT_TRUE(refuses<CatalogSyncFailedEvent>(failed));

    CatalogSyncFailedEvent failure("SRC-1", "boom");
    EXPECT_EQ(failure.actionKey(), "QuilloSourceIngestion.CatalogSyncFailedEvent");
    // rfind with position 0 can match only at the start, so a result of 0 means the text has this
    // prefix.
    EXPECT_EQ(failure.actionDescription().rfind("CatalogSyncFailedEvent(", 0), 0u);
    EXPECT_NE(failure.actionDescription().find("boom"), std::string::npos);
    // The cast goes through the base class first, so the run-time type is tested as it would be
    // for code that holds only an Event.
    EXPECT_NE(dynamic_cast<const Shared::FailureEvent*>(static_cast<const Shared::Event*>(&failure)),
              nullptr);
    IncrementalChangeCheckFailedEvent checkFailed("SRC-1", "x");
    EXPECT_NE(dynamic_cast<const Shared::FailureEvent*>(static_cast<const Shared::Event*>(&checkFailed)),
              nullptr);
    // Despite its name, this event does not derive from FailureEvent, so code that looks for
    // failures by that type does not see it.
    FileSystemFoldersDeletedFailureEvent foldersFailed("SRC-1", {1}, "x");
    EXPECT_EQ(dynamic_cast<const Shared::FailureEvent*>(static_cast<const Shared::Event*>(&foldersFailed)),
              nullptr);

    // The neighbouring lists hold different values, so swapping touched masters and
    // representations when coding would be noticed.
    CatalogChangesAppliedSuccessEvent applied(aSource(), {}, {}, {}, {}, {}, {"M"}, {"R"}, {});
    EXPECT_EQ(roundTrip(applied).touchedRepresentations, (std::vector<std::string>{"R"}));
    expectEveryKeyRequired(applied);
    expectEveryKeyRequired(
        MastersDeletedSuccessEvent(7, "SRC-1", {"E"}, {DeletedMaster{1, "M", {}, {}, {}}}));
    expectEveryKeyRequired(
        RepresentationsDeletedSuccessEvent(7, "SRC-1", {"E"}, DeletedRepresentations{"SRC-1", {}, {}}));
    expectEveryKeyRequired(NodesDeletedSuccessEvent(7, "SRC-1", {1}, {"N"}));
    expectEveryKeyRequired(
        ModifiedNodeSyncedSuccessEvent("SRC-1", NodeUuids{1, "N"}, {RepresentationUuids{2, "U", "E"}}));
    expectEveryKeyRequired(
        IncrementalChangeCheckSucceededEvent("SRC-1", CatalogKit::NeedSyncResult::syncNeeded()));
}

// An unset set means something other than an empty one: the first leaves its key out, the second
// writes an empty array, and a round trip must preserve the difference.
TEST(CatalogIncrementalChangeSnapshotCoding, AbsentAndEmptySetsDiffer) {
    CatalogIncrementalChangeSnapshot snapshot;
    snapshot.deletedAlbums = std::set<std::string>{};
    JSON j = snapshot;
    EXPECT_TRUE(j.contains("deletedAlbums"));
    EXPECT_FALSE(j.contains("addedAlbums"));
    EXPECT_FALSE(j.contains("fingerprint"));
    EXPECT_EQ(roundTrip(snapshot), snapshot);
    for (const char* key : {"date", "referenceDate", "hasModifiedStructure"}) {
        JSON missing = j;
        missing.erase(key);
        EXPECT_TRUE(refuses<CatalogIncrementalChangeSnapshot>(missing)) << key;
    }

    // With its optional parts unset, the report still writes the source and its two lists, and
    // quilloFiles stays required even when empty.
    SourceIncrementalReport report{aSource(), {}, std::nullopt, {}, std::nullopt, std::nullopt};
    JSON r = report;
    EXPECT_EQ(keysOf(r), (std::set<std::string>{"source", "sourceIngestionEvents", "quilloFiles"}));
    auto back = roundTrip(report);
    EXPECT_EQ(back.source.internalUuid(), "SRC-1");
    EXPECT_FALSE(back.catalogChange);
    r.erase("quilloFiles");
    EXPECT_TRUE(refuses<SourceIncrementalReport>(r));
}
