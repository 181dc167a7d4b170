// Stored forms of the ingestion's commands and events: what they write, what
// they refuse to read, and the values that go with them.

#include <gtest/gtest.h>

#include "Shared/Worker/MessageCoding.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogSchedulingEvents.h"
#include "SourceIngestion/CatalogProcessing/Domain/IngestionEndMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/MaintenanceMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterProcessingEvents.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceCreationMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceStructuresMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceVideoProxiesMessages.h"

using namespace SourceIngestion;
using Platform::DecodingError;
using Platform::JSON;

namespace {

// The shared sample source. Several tests compare against its uuid "SRC-1" as the entity or source
// uuid, so changing it here means changing those expectations too.
Persistence::Source aSource() {
    Persistence::Source source;
    source.id = 7;
    source.name = "Trip";
    source.url = "file:///photos/Trip/";
    source.volumeId = 3;
    source.type = Persistence::SourceType::Finder;
    source.setInternalUuid("SRC-1");
    return source;
}

// Starts from literal text, for forms that are spelled out in a test, including ones that the
// encoder itself would not write.
template <typename T> T decode(const std::string& text) {
    return Platform::decodeJSON<T>(text);
}

// Goes through dumped text and a fresh parse instead of handing the JSON tree straight back, so a
// value has to survive its serialized form.
template <typename T> T roundTrip(const T& value) {
    return JSON::parse(JSON(value).dump()).get<T>();
}

// Comparing the whole set of keys catches an unexpected extra key as well as a missing one. The
// argument must be a JSON object, since other kinds have no keys.
std::set<std::string> keysOf(const JSON& j) {
    std::set<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.insert(it.key());
    return keys;
}

// Decoding fails with a decoding error (never another kind of exception).
template <typename T> ::testing::AssertionResult refuses(const JSON& j) {
    // Handlers are tried in order, so DecodingError has to stand before std::exception; the wider
    // handler would otherwise take it whenever it derives from that class. Success here means that
    // decoding threw.
    try {
        (void)j.get<T>();
        return ::testing::AssertionFailure() << "decoded " << j.dump();
    } catch (const DecodingError&) {
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "wrong error " << e.what() << " for " << j.dump();
    }
}

// The caller's lambda picks the type to decode. If nothing is thrown the result is an empty
// string, which then fails a comparison with an expected message.
std::string errorText(const JSON& j, auto decodeAs) {
    try {
        decodeAs(j);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

// Exactly one known case key must be present. Unknown keys do not count: "other" beside a valid
// case is ignored, while "Partial" alone leaves zero known keys and is refused with the same
// message as an empty object.
TEST(LoadOptionsCoding, ReadsOneCaseAndRefusesNoneOrSeveral) {
    EXPECT_EQ(decode<LoadOptions>(R"({"Full":{}})"), LoadOptions::Full());
    EXPECT_EQ(decode<LoadOptions>(R"({"FullWithProgressiveMasters":{},"other":1})"),
              LoadOptions::FullWithProgressiveMasters());
    EXPECT_EQ(decode<LoadOptions>(R"({"WithPaths":{"fullMasterPaths":["/a/b.jpg"]}})"),
              LoadOptions::WithPaths({"/a/b.jpg"}));
    EXPECT_EQ(decode<LoadOptions>(R"({"WithExternalIds":{"mastersExternalIds":["1","2"]}})"),
              LoadOptions::WithExternalIds({"1", "2"}));
    for (const char* bad : {R"({})", R"({"Full":{},"WithPaths":{"fullMasterPaths":[]}})", R"({"Partial":{}})"}) {
        auto text = errorText(JSON::parse(bad), [](const JSON& j) { (void)j.get<LoadOptions>(); });
        EXPECT_EQ(text, "Invalid number of keys found, expected one.") << bad;
        EXPECT_TRUE(refuses<LoadOptions>(JSON::parse(bad)));
    }
    // Here the count of keys is right but the content is not: the list is missing, or the case
    // holds a boolean where an object is needed. Only the kind of error is checked, not its text.
    EXPECT_TRUE(refuses<LoadOptions>(JSON::parse(R"({"WithExternalIds":{}})")));
    EXPECT_TRUE(refuses<LoadOptions>(JSON::parse(R"({"Full":true})")));
    EXPECT_EQ(JSON(LoadOptions::Full()).dump(), R"({"Full":{}})");
    EXPECT_EQ(JSON(LoadOptions::WithExternalIds({"x"})).dump(), R"({"WithExternalIds":{"mastersExternalIds":["x"]}})");
}

TEST(SourceCreationMessages, CommandNeedsEveryKeyAndFoldersLeaveOutAbsentIds) {
    CreateSourceCommand command(aSource(), LoadOptions::WithPaths({"/p/a.jpg"}), "SESSION");
    command.preservesReferenceDate = true;
    JSON j = command;
    EXPECT_EQ(keysOf(j), (std::set<std::string>{"source", "loadOptions", "sessionUuid", "preservesReferenceDate"}));
    auto back = roundTrip(command);
    EXPECT_EQ(back.source.internalUuid(), "SRC-1");
    EXPECT_EQ(back.loadOptions, command.loadOptions);
    EXPECT_TRUE(back.preservesReferenceDate);
    EXPECT_EQ(back.sessionUuid, "SESSION");
    // The shorter constructor, without load options, falls back to a full load.
    EXPECT_EQ(CreateSourceCommand(aSource(), "S").loadOptions, LoadOptions::Full());

    // Each round erases one key from a fresh copy, so a refusal can be put down to that key alone.
    for (const char* key : {"preservesReferenceDate", "sessionUuid", "loadOptions", "source"}) {
        JSON missing = j;
        missing.erase(key);
        EXPECT_TRUE(refuses<CreateSourceCommand>(missing)) << key;
    }
    JSON textual = j;
    // Despite the variable's name the value is the number 1, which must not pass for a boolean.
    textual["preservesReferenceDate"] = 1;
    EXPECT_TRUE(refuses<CreateSourceCommand>(textual));

    // Both optional ids are empty and must be left out of the text, not written as null. Reading
    // the shortened form back has to restore them as empty.
    FileSystemFolderInfo top{12, std::nullopt, "Trip", std::nullopt};
    EXPECT_EQ(JSON(top).dump(), R"({"folderId":12,"name":"Trip"})");
    EXPECT_EQ(roundTrip(top), top);
    // An empty list of deletions is still written, as an empty array, unlike an absent optional
    // id.
    FileSystemFoldersBatchUpdateEvent batch("SRC-1", {top}, {});
    EXPECT_EQ(keysOf(JSON(batch)), (std::set<std::string>{"sourceUuid", "updatedFSfolders", "deletedFoldersId"}));
    EXPECT_TRUE(JSON(batch)["deletedFoldersId"].is_array());

    SourceCreationFailedEvent failed(aSource(), "couldNotInitializeCatalogReader", "SESSION");
    auto failedBack = roundTrip(failed);
    EXPECT_EQ(failedBack.error, "couldNotInitializeCatalogReader");
    EXPECT_EQ(failedBack.sessionUuid, "SESSION");
    EXPECT_EQ(failed.eventTypeName(), "QuilloSourceIngestion.SourceCreationFailedEvent");
}

TEST(SourceStructuresMessages, ModesAndCountedTexts) {
    using Modes = RecordsUpdateModes<std::string>;
    EXPECT_EQ(decode<Modes>(R"({"all":{}})"), Modes::all());
    // The values form a set: "b", "a", "b" decodes to the same mode as {"a", "b"}, so neither
    // duplicates nor order matter.
    EXPECT_EQ(decode<Modes>(R"({"some":{"values":["b","a","b"]}})"), Modes::some({"a", "b"}));
    EXPECT_TRUE(refuses<Modes>(JSON::parse(R"({"some":{}})")));
    EXPECT_TRUE(refuses<Modes>(JSON::parse(R"({"all":{},"some":{"values":[]}})")));
    EXPECT_TRUE(refuses<Modes>(JSON::parse(R"({})")));
    EXPECT_EQ(roundTrip(Modes::some({"x", "y"})), Modes::some({"y", "x"}));

    CreateSourceStructuresCommand command("SRC-1", Modes::all());
    auto back = roundTrip(command);
    EXPECT_EQ(back.albumsUpdateMode, Modes::all());
    // The source uuid alone is not enough; the update mode has no default when a command is read.
    EXPECT_TRUE(refuses<CreateSourceStructuresCommand>(JSON{{"sourceUuid", "S"}}));

    // The description gives counts, not contents: three default faces and an empty list of folder
    // ids become "faces: 3" and "folderIdsToDelete: 0".
    std::vector<Persistence::Face> faces(3);
    CreateSourceStructuresCommand::Success success("SRC-1", faces, {});
    EXPECT_EQ(success.actionDescription(), "CreateSourceStructuresSuccess(sourceUuid:SRC-1 | faces: 3 | folderIdsToDelete: 0)");
    CreateSourceStructuresCommand::Failure failure("SRC-1", "boom");
    EXPECT_EQ(failure.actionDescription(), "CreateSourceStructuresFailure(sourceUuid:SRC-1 | error: boom)");
    EXPECT_EQ(success.eventTypeName(), "QuilloSourceIngestion.CreateSourceStructuresCommand.Success");
    EXPECT_EQ(roundTrip(failure).error, "boom");
}

TEST(CatalogIngestionCommands, ProcessCatalogCommandKeepsItsIdentifiersAndPayload) {
    ProcessCatalogCommand command("CMD-1", aSource(), std::nullopt);
    // The constructor makes the ingestion uuid itself, in the 36-character form of 32 hex digits
    // and 4 hyphens, and uses it as the session uuid as well. The command's own uuid stays the one
    // passed in.
    EXPECT_EQ(command.ingestionUuid().size(), 36u);
    EXPECT_EQ(command.sessionUuid, command.ingestionUuid());
    EXPECT_EQ(command.entityUuid(), std::optional<std::string>("SRC-1"));
    JSON j = command;
    EXPECT_FALSE(j.contains("initialConfigurationPayloadRaw"));
    auto back = roundTrip(command);
    EXPECT_EQ(back.uuid, "CMD-1");
    EXPECT_EQ(back.ingestionUuid(), command.ingestionUuid());
    EXPECT_FALSE(back.initialConfigurationPayloadRaw);
    // An explicit null reads the same as a missing key, although the encoder leaves the key out.
    j["initialConfigurationPayloadRaw"] = nullptr;
    EXPECT_FALSE(j.get<ProcessCatalogCommand>().initialConfigurationPayloadRaw);
    // The payload is a string that happens to contain JSON. It must come back as the same text,
    // not as a parsed object.
    j["initialConfigurationPayloadRaw"] = R"({"v":1})";
    EXPECT_EQ(*j.get<ProcessCatalogCommand>().initialConfigurationPayloadRaw, R"({"v":1})");
    for (const char* key : {"uuid", "ingestionUuid", "source"}) {
        JSON missing = j;
        missing.erase(key);
        EXPECT_TRUE(refuses<ProcessCatalogCommand>(missing)) << key;
    }

    // The stored message takes its name from the command type and its uuid from the command, so
    // decoding by type has to lead back to the same ingestion uuid.
    Shared::MessageEncoder encoder;
    auto message = encoder.makeMessage(command);
    EXPECT_EQ(message.name, "QuilloSourceIngestion.ProcessCatalogCommand");
    EXPECT_EQ(message.uuid, "CMD-1");
    auto decoded = Shared::MessageDecoder().decode<ProcessCatalogCommand>(message);
    EXPECT_EQ(decoded.ingestionUuid(), command.ingestionUuid());
}

TEST(CatalogIngestionCommands, MetadataOnlyMastersCases) {
    EXPECT_EQ(decode<MetadataOnlyMasters>(R"({"none":{}})"), MetadataOnlyMasters::none());
    EXPECT_EQ(decode<MetadataOnlyMasters>(R"({"all":{},"x":3})"), MetadataOnlyMasters::all());
    // The chosen masters sit under the key "_0" inside the case. As with the modes above, their
    // order does not matter.
    EXPECT_EQ(decode<MetadataOnlyMasters>(R"({"some":{"_0":["b","a"]}})"), MetadataOnlyMasters::some({"a", "b"}));
    // In turn: no case, two cases, a case whose value is not an object, a case without its list,
    // and a value that is not an object at all.
    for (const char* bad : {R"({})", R"({"none":{},"all":{}})", R"({"all":true})", R"({"some":{}})", R"([])"})
        EXPECT_TRUE(refuses<MetadataOnlyMasters>(JSON::parse(bad))) << bad;
    EXPECT_EQ(errorText(JSON::parse(R"({"none":{},"all":{}})"), [](const JSON& j) { (void)j.get<MetadataOnlyMasters>(); }),
              "Invalid number of keys found, expected one.");
    EXPECT_EQ(JSON(MetadataOnlyMasters::some({"m"})).dump(), R"({"some":{"_0":["m"]}})");
    // With none nothing is selected and with all any id is; with some, "m" passes because it is
    // listed and "n" does not.
    EXPECT_FALSE(MetadataOnlyMasters::none().selects("m"));
    EXPECT_TRUE(MetadataOnlyMasters::all().selects("m"));
    EXPECT_TRUE(MetadataOnlyMasters::some({"m"}).selects("m"));
    EXPECT_FALSE(MetadataOnlyMasters::some({"m"}).selects("n"));
}

TEST(CatalogIngestionCommands, ListingAndMasterAndBatchCommands) {
    // A missing list of masters and an empty one are different requests and must stay distinct
    // when stored: the first leaves the key out, the second writes an empty array.
    ScheduleListOfCatalogMastersCommand listing(aSource(), std::nullopt, false, false, "ING", "SES",
                                                MetadataOnlyMasters::none());
    EXPECT_FALSE(JSON(listing).contains("mastersExternalIds"));
    EXPECT_FALSE(roundTrip(listing).mastersExternalIds);
    ScheduleListOfCatalogMastersCommand emptyList(aSource(), std::vector<std::string>{}, true, true, "ING", "SES",
                                                  MetadataOnlyMasters::all());
    EXPECT_EQ(JSON(emptyList)["mastersExternalIds"], JSON::array());
    auto emptyBack = roundTrip(emptyList);
    // This has to be an ASSERT, because the next line dereferences the optional and a plain EXPECT
    // would carry on into it.
    ASSERT_TRUE(emptyBack.mastersExternalIds);
    EXPECT_TRUE(emptyBack.mastersExternalIds->empty());
    EXPECT_EQ(emptyBack.metadataOnly, MetadataOnlyMasters::all());
    EXPECT_TRUE(emptyBack.isPartialIngestion);

    ProcessCatalogMasterCommand master("U", "file:///photos/Trip", "SRC-1", "M-1", "SES", true, std::nullopt);
    EXPECT_EQ(master.entityUuid(), std::optional<std::string>("M-1"));
    EXPECT_FALSE(JSON(master).contains("metadataOnly"));
    EXPECT_FALSE(roundTrip(master).metadataOnly);
    // The flag has three states. An explicit false must survive as false and not fall back to
    // absent.
    master.metadataOnly = false;
    EXPECT_EQ(roundTrip(master).metadataOnly, std::optional<bool>(false));
    // The url is checked while decoding, so text that is not a url is refused there instead of
    // reaching a handler.
    JSON badUrl = master;
    badUrl["catalogUrl"] = "not a url";
    EXPECT_TRUE(refuses<ProcessCatalogMasterCommand>(badUrl));

    // The batch makes its own uuid, but its entity is the group. The uuid is required on reading,
    // so a stored batch cannot silently get a new identity.
    EndOfBatchCatalogMasterCommand batch("SRC-1", "file:///photos/Trip", "GROUP", "ING", true, "SES");
    EXPECT_EQ(batch.uuid.size(), 36u);
    EXPECT_EQ(batch.entityUuid(), std::optional<std::string>("GROUP"));
    JSON noUuid = batch;
    noUuid.erase("uuid");
    EXPECT_TRUE(refuses<EndOfBatchCatalogMasterCommand>(noUuid));
    auto batchBack = roundTrip(batch);
    // Comparing the JSON forms covers every written member at once and needs no equality operator
    // on the command.
    EXPECT_EQ(JSON(batchBack), JSON(batch));
}

TEST(IngestionEndMessages, CountsMustBeIntegersAndErrorsRoundTrip) {
    EndOfSourceIngestionCommand command(aSource(), 0, "SES", false);
    EXPECT_EQ(command.entityUuid(), std::optional<std::string>("SRC-1"));
    EXPECT_EQ(roundTrip(command).scheduledMastersCount, 0);
    JSON j = command;
    // A fraction, a numeric string, a boolean and null are each refused, so no value is rounded or
    // converted into a count. Zero is a valid count, as the check above shows.
    for (JSON bad : {JSON(1.5), JSON("3"), JSON(true), JSON(nullptr)}) {
        JSON copy = j;
        copy["scheduledMastersCount"] = bad;
        EXPECT_TRUE(refuses<EndOfSourceIngestionCommand>(copy)) << bad.dump();
    }
    JSON noUuid = j;
    noUuid.erase("uuid");
    EXPECT_TRUE(refuses<EndOfSourceIngestionCommand>(noUuid));

    // An empty error text is still a value and must come back as an empty string.
    IngestionEndedFailledEvent failed("SRC-1", "SES", "", true);
    auto back = roundTrip(failed);
    EXPECT_EQ(back.error, "");
    EXPECT_TRUE(back.isSourceFastSync);
    IngestionEndedSuccessEvent success(aSource(), "SES", 4, false);
    EXPECT_EQ(roundTrip(success).scheduledMastersCount, 4);
}

TEST(MaintenanceMessages, VideoProxyAndCacheResync) {
    CreateVideoProxyCommand command("V", "file:///m/My%20Clip.mov", "SRC-1", "SES");
    EXPECT_EQ(command.entityUuid(), std::optional<std::string>("V"));
    // Turning the url into a path drops the scheme and decodes percent escapes: "%20" in the url
    // becomes a space in the file name.
    EXPECT_EQ(filePathOfURL(command.videoUrl), "/m/My Clip.mov");
    JSON noUuid = command;
    noUuid.erase("uuid");
    EXPECT_TRUE(refuses<CreateVideoProxyCommand>(noUuid));

    // The path is optional in the success event but required in the failure event, so the same
    // missing key is accepted for one and refused for the other.
    CreateVideoProxySucceededEvent success("V", std::nullopt, "SRC-1", "SES");
    EXPECT_FALSE(JSON(success).contains("videoPath"));
    EXPECT_FALSE(roundTrip(success).videoPath);
    CreateVideoProxyFailedEvent failed("boom", "V", "SRC-1", "/m/c.mov", "SES");
    EXPECT_EQ(failed.masterFilePath(), std::optional<std::string>("/m/c.mov"));
    JSON noPath = failed;
    noPath.erase("videoPath");
    EXPECT_TRUE(refuses<CreateVideoProxyFailedEvent>(noPath));

    // Every command gets its own uuid while all of them share one fixed session. The session is
    // therefore not stored: the written form holds the uuid and nothing else.
    ResyncCacheCommand first, second;
    EXPECT_NE(first.uuid, second.uuid);
    EXPECT_EQ(first.sessionUuid, "SYNC_CACHE");
    EXPECT_EQ(second.sessionUuid, ResyncCacheCommand::session());
    EXPECT_FALSE(first.entityUuid());
    EXPECT_EQ(JSON(first).dump(), R"({"uuid":")" + first.uuid + R"("})");
    EXPECT_TRUE(refuses<ResyncCacheCommand>(JSON::object()));
    EXPECT_EQ(JSON(ResyncCacheSuccessEvent()).dump(), "{}");
    // The success event has no stored members, so decoding ignores its input; even a number or
    // null gives an event with the fixed session.
    for (const char* any : {"{}", R"({"a":1})", "3", "null"})
        EXPECT_EQ(decode<ResyncCacheSuccessEvent>(any).sessionUuid, "SYNC_CACHE") << any;
    EXPECT_EQ(roundTrip(ResyncCacheFailedEvent("")).error, "");
    EXPECT_TRUE(refuses<ResyncCacheFailedEvent>(JSON{{"error", 3}}));
}

TEST(CatalogSchedulingEvents, IdentifiersSetsAndOptionalMembers) {
    // This event keeps the uuid it is given, whereas the processing failure below makes a new one
    // each time, so two failures with equal arguments still differ. Both need the uuid when read.
    CatalogSchedulingSucceededEvent scheduled(aSource(), 0, "ING", "CMD-1");
    EXPECT_EQ(scheduled.uuid, "CMD-1");
    JSON noUuid = scheduled;
    noUuid.erase("uuid");
    EXPECT_TRUE(refuses<CatalogSchedulingSucceededEvent>(noUuid));
    CatalogProcessingFailedEvent a("ING", aSource(), "e"), b("ING", aSource(), "e");
    EXPECT_NE(a.uuid, b.uuid);
    JSON failedNoUuid = a;
    failedNoUuid.erase("uuid");
    EXPECT_TRUE(refuses<CatalogProcessingFailedEvent>(failedNoUuid));

    CatalogListOfMasterScheduledSucceededEvent listed(aSource(), {}, "SES");
    EXPECT_EQ(JSON(listed)["scheduledMastersUuids"], JSON::array());
    JSON twice = listed;
    // The scheduled masters are unique after reading: "M" listed twice comes back as one entry.
    twice["scheduledMastersUuids"] = {"M", "M"};
    EXPECT_EQ(twice.get<CatalogListOfMasterScheduledSucceededEvent>().scheduledMastersUuids.size(), 1u);

    SomeCatalogMastersReadEvent read("SRC-1", "file:///p", "M", std::nullopt);
    EXPECT_FALSE(JSON(read).contains("masterPath"));
    JSON counted = AllCatalogMastersReadEvent("SRC-1", "file:///p", 2, "SES");
    // The event is built with the integer 2 and only then altered, so the fraction is the sole
    // reason for the refusal.
    counted["readMastersCount"] = 2.5;
    EXPECT_TRUE(refuses<AllCatalogMastersReadEvent>(counted));
    MasterError error{"M", std::nullopt, "e"};
    EXPECT_EQ(JSON(error).dump(), R"({"catalogMasterId":"M","error":"e"})");
}

namespace {

// Builds a success whose outputs can be traced to its id: "BB" gives the path "/p/BB.jpg" and the
// version "BB-v". Thumbnail lists stay empty for the caller to fill in.
CatalogMasterProcessingSucceededEvent masterSuccess(const std::string& id, std::optional<std::string> uuid,
                                                    bool touched, Persistence::MediaFileTypes type) {
    CatalogMasterProcessingSucceededEvent e;
    e.sessionUuid = "SES";
    e.catalogUrl = "file:///p";
    e.sourceUuid = "SRC-1";
    e.catalogMasterId = id;
    e.masterUuid = std::move(uuid);
    e.masterPath = "/p/" + id + ".jpg";
    e.versionsUuids = {id + "-v"};
    // The version id is the length of the master id, so "A", "BB" and "CCC" give 1, 2 and 3.
    // Masters in one test need ids of different lengths to stay distinguishable.
    e.versionsIds = {std::int64_t(id.size())};
    e.masterIsTouched = touched;
    e.masterType = type;
    return e;
}

} // namespace

TEST(MasterProcessingEvents, SuccessAndFailureNeverReadAsEachOther) {
    auto success = masterSuccess("A", std::nullopt, true, Persistence::MediaFileTypes::image);
    success.masterPath.reset();
    JSON j = success;
    // Absent optionals, including the set of failed thumbnails, are left out, while the plain list
    // of touched thumbnails is written even when empty. Readers have to accept both shapes.
    EXPECT_FALSE(j.contains("masterUuid"));
    EXPECT_FALSE(j.contains("masterPath"));
    EXPECT_FALSE(j.contains("versionWithThumbnailFailedUuids"));
    EXPECT_EQ(j["versionWithThumbnailTouched"], JSON::array());
    EXPECT_TRUE(roundTrip(success).versionWithThumbnailTouchedUuids.empty());
    // The batch below gets bare texts with no type name, so each form must be refused by the
    // other's decoder; otherwise a failure could be counted as a success.
    EXPECT_TRUE(refuses<CatalogMasterProcessingFailedEvent>(j));
    CatalogMasterProcessingFailedEvent failure("file:///p", "SRC-1", "B", std::nullopt, "e", std::nullopt);
    EXPECT_TRUE(refuses<CatalogMasterProcessingSucceededEvent>(JSON(failure)));
    JSON badType = j;
    badType["masterType"] = 2;
    EXPECT_TRUE(refuses<CatalogMasterProcessingSucceededEvent>(badType));

    MasterCreationSucceededEvent created;
    created.catalogUrl = "file:///p";
    EXPECT_FALSE(JSON(created).contains("masterPath"));
    EXPECT_EQ(JSON(created)["mediaFileType"], 0);
}

// Each master differs in one respect, so each gathered list shows its own rule. The expected order
// is the order of the outputs.
TEST(MasterProcessingEvents, BatchGathersItsMastersOutputs) {
    EndOfBatchCatalogMasterCommand command("SRC-1", "file:///p", "G", "ING", true, "SES");
    auto video = masterSuccess("A", "UA", true, Persistence::MediaFileTypes::video);
    video.versionWithThumbnailFailedUuids = std::set<std::string>{"A-v"};
    video.versionWithThumbnailTouchedUuids = {"A-t"};
    video.versionWithThumbnailTouched = {11};
    video.updatedFolders = {FileSystemFolderInfo{5, std::nullopt, "f", 7}};
    auto untouched = masterSuccess("BB", "UB", false, Persistence::MediaFileTypes::image);
    // A set that is present but empty must not produce a thumbnail failure. This master is
    // untouched, yet its touched thumbnail still has to be reported.
    untouched.versionWithThumbnailFailedUuids = std::set<std::string>{};
    untouched.versionWithThumbnailTouchedUuids = {"B-t"};
    // Without a master uuid this one is left out of the lists of master uuids, videos, touched
    // masters and thumbnail failures. Its catalog id and versions are still gathered.
    auto noUuid = masterSuccess("CCC", std::nullopt, true, Persistence::MediaFileTypes::video);
    noUuid.versionWithThumbnailFailedUuids = std::set<std::string>{"C-v"};
    CatalogMasterProcessingFailedEvent failure("file:///p", "SRC-1", "D", std::string("UD"), "bad", std::nullopt);

    // Six outputs go in: three successes, one failure, one missing output and one text that does
    // not parse. The last two are skipped without an error entry and do not stop the rest.
    std::vector<std::optional<std::string>> outputs{JSON(video).dump(), std::nullopt, JSON(failure).dump(),
                                                    "{not json", JSON(untouched).dump(), JSON(noUuid).dump()};
    auto batch = BatchCatalogMasterProcessingSucceededEvent::make(command, outputs);
    EXPECT_EQ(batch.catalogMasterIds, (std::vector<std::string>{"A", "BB", "CCC"}));
    EXPECT_EQ(batch.mastersUuids, (std::vector<std::string>{"UA", "UB"}));
    EXPECT_EQ(batch.videoMastersUuid, (std::vector<std::string>{"UA"}));
    EXPECT_EQ(batch.touchedMasterUuids, (std::vector<std::string>{"UA"}));
    EXPECT_EQ(batch.allVersionsUuids, (std::vector<std::string>{"A-v", "BB-v", "CCC-v"}));
    EXPECT_EQ(batch.allVersionsIds, (std::vector<std::int64_t>{1, 2, 3}));
    // Versions count as touched when their master is, whether or not it has a uuid: "CCC-v" is in
    // and "BB-v" is out.
    EXPECT_EQ(batch.touchedVersionsUuids, (std::vector<std::string>{"A-v", "CCC-v"}));
    EXPECT_EQ(batch.touchedVersionsIds, (std::vector<std::int64_t>{1, 3}));
    // The thumbnail uuids and ids are gathered independently and need not pair up: "B-t" came
    // without an id, so there are two uuids but one id.
    EXPECT_EQ(batch.touchedThumbnailVersionUuid, (std::vector<std::string>{"A-t", "B-t"}));
    EXPECT_EQ(batch.touchedThumbnailVersionIds, (std::vector<std::int64_t>{11}));
    EXPECT_EQ(batch.updatedFolders.size(), 1u);
    // The size is asserted before indexing, so a wrong count ends the test instead of reading past
    // the end.
    ASSERT_EQ(batch.masterErrors.size(), 1u);
    EXPECT_EQ(batch.masterErrors[0], (MasterError{"D", std::string("UD"), "bad"}));
    ASSERT_TRUE(batch.thumbnailFailures);
    ASSERT_EQ(batch.thumbnailFailures->size(), 1u);
    EXPECT_EQ((*batch.thumbnailFailures)[0].masterUuid, "UA");
    EXPECT_EQ((*batch.thumbnailFailures)[0].masterPath, std::optional<std::string>("/p/A.jpg"));
    EXPECT_TRUE(batch.isPartialProcessing);
    EXPECT_EQ(batch.sessionUuid, "SES");
    EXPECT_EQ(batch.ingestionUuid, "ING");
    EXPECT_EQ(JSON(roundTrip(batch)), JSON(batch));

    // "{}" parses but is neither a success nor a failure, so it adds nothing, just like a missing
    // output. The batch still succeeds, with its lists written as empty arrays and its url taken
    // from the command.
    auto empty = BatchCatalogMasterProcessingSucceededEvent::make(command, {std::nullopt, std::string("{}")});
    JSON emptyJSON = empty;
    EXPECT_FALSE(emptyJSON.contains("thumbnailFailures"));
    for (const char* list : {"catalogMasterIds", "mastersUuids", "allVersionsIds", "masterErrors", "updatedFolders"})
        EXPECT_EQ(emptyJSON[list], JSON::array()) << list;
    EXPECT_EQ(empty.catalogUrl, "file:///p");
}

// These texts pin the stored format byte for byte. Keys are written in alphabetical order, so a
// literal added here must list them that way or the comparison fails.
TEST(StoredMessageForms, WrittenTextsAreExactAndReadBackToTheSameBytes) {
    auto same = [](const std::string& text, auto decoded) {
        EXPECT_EQ(JSON(decoded).dump(), text);
    };
    const std::string master =
        R"({"catalogMasterId":"M-1","catalogUrl":"file:///photos/Trip","metadataOnly":true,)"
        R"("onlyUpdateChangedMaster":false,"sessionUuid":"SES","sourceUuid":"SRC-1","uuid":"U-1"})";
    same(master, decode<ProcessCatalogMasterCommand>(master));
    // Building the command directly also pins which argument lands under which key: the false goes
    // to onlyUpdateChangedMaster and the true to metadataOnly.
    EXPECT_EQ(JSON(ProcessCatalogMasterCommand("U-1", "file:///photos/Trip", "SRC-1", "M-1", "SES", false, true)).dump(),
              master);

    const std::string batch = R"({"catalogUrl":"file:///p","groupUuid":"G","ingestionUuid":"I",)"
                              R"("isPartialProcessing":false,"sessionUuid":"S","sourceUuid":"SRC","uuid":"U"})";
    same(batch, decode<EndOfBatchCatalogMasterCommand>(batch));

    const std::string failed = R"({"catalogMasterId":"M","catalogUrl":"file:///p","error":"boom",)"
                               R"("masterPath":"/p/a.jpg","sourceUuid":"SRC"})";
    same(failed, decode<CatalogMasterProcessingFailedEvent>(failed));

    // No masterPath is given here, and the comparison shows that decoding and writing do not add
    // one. The nested folder has both of its optional ids filled in.
    const std::string succeeded =
        R"({"catalogMasterId":"M","catalogUrl":"file:///p","masterIsTouched":true,"masterType":1,)"
        R"("masterUuid":"MU","sessionUuid":"S","sourceUuid":"SRC","updatedFolders":[{"folderId":3,"name":"f",)"
        R"("parentId":1,"sourceId":7}],"versionWithThumbnailTouched":[4],"versionWithThumbnailTouchedUuids":["V"],)"
        R"("versionsIds":[4,9],"versionsUuids":["V","W"]})";
    same(succeeded, decode<CatalogMasterProcessingSucceededEvent>(succeeded));

    // The source is spliced in from its own dump, so this literal pins only the outer keys. The
    // absent list of master ids must stay absent when written again.
    const std::string listing = R"({"ingestionUuid":"I","isPartialIngestion":false,"metadataOnly":{"none":{}},)"
                                R"("sessionUuid":"S","shouldUpdateOnlyChangedMasters":false,"source":)" +
                                JSON(aSource()).dump() + "}";
    same(listing, decode<ScheduleListOfCatalogMastersCommand>(listing));
}

TEST(SourceVideoProxiesMessages, TheFilterIsLeftOutWhenAbsentAndEveryOtherKeyIsRequired) {
    CreateSourceVideoProxiesCommand all("SRC-1");
    EXPECT_NE(all.uuid, all.sessionUuid);
    EXPECT_EQ(all.entityUuid(), std::optional<std::string>("SRC-1"));
    JSON j = all;
    // Comparing the whole object, not single keys, also proves that the absent filter leaves no
    // key behind. Parsing the expected text makes the order of its keys irrelevant.
    EXPECT_EQ(j, JSON::parse(R"({"uuid":")" + all.uuid + R"(","sourceUuid":"SRC-1","sessionUuid":")" +
                             all.sessionUuid + R"("})"));
    EXPECT_FALSE(roundTrip(all).filteredToRepresentationUuids);
    for (const char* key : {"uuid", "sourceUuid", "sessionUuid"}) {
        JSON missing = j;
        missing.erase(key);
        EXPECT_TRUE(refuses<CreateSourceVideoProxiesCommand>(missing)) << key;
    }
    // With a filter, the representation uuids come back in the order given.
    CreateSourceVideoProxiesCommand some("SRC-1", std::vector<std::string>{"R1", "R2"});
    EXPECT_EQ(roundTrip(some).filteredToRepresentationUuids, (std::vector<std::string>{"R1", "R2"}));

    EXPECT_EQ(JSON(CreateSourceVideoProxiesSucceededEvent("SRC-1")).dump(), R"({"sourceUuid":"SRC-1"})");
    CreateSourceVideoProxiesFailedEvent failed("SRC-1", "boom");
    EXPECT_EQ(JSON(failed), JSON::parse(R"({"sourceUuid":"SRC-1","error":"boom"})"));
    JSON noError = failed;
    noError.erase("error");
    EXPECT_TRUE(refuses<CreateSourceVideoProxiesFailedEvent>(noError));
}
