/*
 * Checks the JSON form of the messages and records that a partial processing pass exchanges. Most
 * tests build a value, encode it, then decode it again, or first edit the JSON to see what the
 * decoder tolerates. They share folderSource, a fixed source with internal uuid SRC, and
 * decodeError, which turns a refused processing mode into its error text. Together the cases pin
 * down which keys are required, which may be absent or null, and where order and duplicates count.
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/JSON.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"
#include "SourceIngestion/Shared/Infrastructure/LastMasterEditAggregate.h"

using namespace SourceIngestion;
using Platform::JSON;

namespace {

Persistence::Source folderSource() {
    Persistence::Source source;
    source.id = 3;
    source.name = "Trip";
    source.type = Persistence::SourceType::Finder;
    source.url = "file:///photos/trip/";
    source.setInternalUuid("SRC");
    return source;
}

// Gives the exception's text, or an empty string when decoding succeeds, so an empty result means
// the mode was accepted. Parsing sits inside the try as well, so malformed JSON would also come
// back as a text.
std::string decodeError(const char* text) {
    try {
        JSON::parse(text).get<ProcessingMode>();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(ProcessingModeCoding, DecodesOneRecognisedCaseAndRefusesAnyOtherCount) {
    struct Row {
        const char* json;
        std::optional<ProcessingMode> decoded;
    };
    // The count is of recognised case names, not of keys: SmartIngest beside "other" has two keys
    // and still decodes, while two recognised cases are refused. Names are case-sensitive, so
    // "smartIngest" counts as zero. Content under SmartIngest is ignored, and a list keeps its
    // repeats, as "a", "b", "a" shows.
    const std::vector<Row> rows{
        {R"({"SmartIngest":{}})", ProcessingMode::SmartIngest()},
        {R"({"SmartIngest":{"whatever":1}})", ProcessingMode::SmartIngest()},
        {R"({"SmartIngest":{},"other":3})", ProcessingMode::SmartIngest()},
        {R"({"MasterSubset":{"mastersUuids":["a","b","a"]}})", ProcessingMode::MasterSubset({"a", "b", "a"})},
        {R"({"MasterPathsMetadataOnly":{"masterFullPaths":[]}})", ProcessingMode::MasterPathsMetadataOnly({})},
        {R"({})", std::nullopt},
        {R"({"smartIngest":{}})", std::nullopt},
        {R"({"MasterSubset":{"mastersUuids":[]},"MasterPaths":{"masterFullPaths":[]}})", std::nullopt},
    };
    for (const auto& row : rows) {
        if (row.decoded) {
            EXPECT_EQ(JSON::parse(row.json).get<ProcessingMode>(), *row.decoded) << row.json;
        } else {
            EXPECT_NE(decodeError(row.json).find("Invalid number of keys found, expected one."), std::string::npos)
                << row.json;
        }
    }
    // A recognised case missing its list fails on the list, not on the count.
    auto missing = decodeError(R"({"MasterSubset":{}})");
    // This check has to come with the next one: searching an empty string also gives npos, so the
    // second expectation alone would pass if the mode were accepted.
    EXPECT_FALSE(missing.empty());
    EXPECT_EQ(missing.find("Invalid number of keys"), std::string::npos);
}

TEST(ProcessingModeCoding, EncodesBackToTheSameFormAndComparesInOrder) {
    for (const auto& mode : {ProcessingMode::SmartIngest(), ProcessingMode::MasterSubset({"a"}),
                             ProcessingMode::MasterPaths({"/p/x.jpg"}), ProcessingMode::MasterSubsetMetadataOnly({}),
                             ProcessingMode::MasterPathsMetadataOnly({"/p/y.jpg", "/p/z.jpg"})})
        EXPECT_EQ(JSON(mode).get<ProcessingMode>(), mode);
    // An empty list is still written under its key. Leaving it out would produce the form the
    // decoder refuses for a missing list.
    EXPECT_EQ(JSON(ProcessingMode::MasterPathsMetadataOnly({})).dump(), R"({"MasterPathsMetadataOnly":{"masterFullPaths":[]}})");
    EXPECT_EQ(JSON(ProcessingMode::SmartIngest()).dump(), R"({"SmartIngest":{}})");
    // Equality looks at the order of the list and at the case: the same two uuids reversed differ,
    // and so does the same list under another case.
    EXPECT_NE(ProcessingMode::MasterSubset({"a", "b"}), ProcessingMode::MasterSubset({"b", "a"}));
    EXPECT_NE(ProcessingMode::MasterSubset({"a", "b"}), ProcessingMode::MasterSubsetMetadataOnly({"a", "b"}));

    struct Row {
        ProcessingMode mode;
        bool metadataOnly;
    };
    // The lists are empty on purpose: the flag follows from the case alone, not from what it
    // holds.
    for (const auto& row : std::vector<Row>{{ProcessingMode::SmartIngest(), false},
                                            {ProcessingMode::MasterSubset({}), false},
                                            {ProcessingMode::MasterPaths({}), false},
                                            {ProcessingMode::MasterSubsetMetadataOnly({}), true},
                                            {ProcessingMode::MasterPathsMetadataOnly({}), true}})
        EXPECT_EQ(row.mode.isMetadataOnly(), row.metadataOnly) << JSON(row.mode).dump();
}

TEST(PartialProcessingMessages, TheStartCommandRoundTripsAndNeedsEveryKey) {
    ProcessExistingSourceCommand command("CMD", folderSource(), ProcessingMode::MasterPaths({"/photos/trip/a.jpg"}),
                                         true);
    // The ingestion uuid is not passed in, yet it has the 36 characters of a hyphenated UUID: 32
    // digits and 4 hyphens. Decoding must then restore this same value instead of making a new
    // one.
    EXPECT_EQ(command.ingestionUuid().size(), 36u);
    EXPECT_EQ(command.entityUuid(), std::optional<std::string>("SRC"));
    JSON json = command;
    auto back = json.get<ProcessExistingSourceCommand>();
    EXPECT_EQ(back.uuid, "CMD");
    EXPECT_EQ(back.ingestionUuid(), command.ingestionUuid());
    EXPECT_EQ(back.processingMode, command.processingMode);
    EXPECT_TRUE(back.isSynchronizedIngestion);
    for (const char* key : {"ingestionUuid", "isSynchronizedIngestion", "processingMode", "source", "uuid"}) {
        // A fresh copy for each key leaves exactly one missing at a time, so a throw can be put
        // down to that key.
        JSON without = json;
        without.erase(key);
        EXPECT_THROW(without.get<ProcessExistingSourceCommand>(), std::exception) << key;
    }
    EXPECT_EQ(command.commandTypeName(), "QuilloSourceIngestion.ProcessExistingSourceCommand");
}

TEST(PartialProcessingMessages, TheEndCommandWritesItsListOfMastersOnlyWhenItHasOne) {
    // The folder id 1 << 40 is 1099511627776, too large for 32 bits, so it would not survive a
    // narrower type on the way through JSON. The cast comes before the shift because shifting a
    // 32-bit int by 40 is undefined.
    EndOfImageExistingSourceMediaProcessedCommand end(folderSource(), ProcessingMode::SmartIngest(), false, "PASS",
                                                      std::nullopt, {"E1"}, {std::int64_t(1) << 40}, "PASS");
    JSON json = end;
    EXPECT_FALSE(json.contains("mastersUuidsToIngest"));
    EXPECT_FALSE(json.contains("unreadMastersCount"));
    EXPECT_FALSE(json.contains("filteredCatalogMasterIds"));
    auto back = json.get<EndOfImageExistingSourceMediaProcessedCommand>();
    EXPECT_EQ(back.mastersUuidsToIngest, std::nullopt);
    EXPECT_EQ(back.folderIdsToDelete, (std::vector<std::int64_t>{std::int64_t(1) << 40}));
    // An explicit null must read the same as an absent key.
    json["mastersUuidsToIngest"] = nullptr;
    EXPECT_EQ(json.get<EndOfImageExistingSourceMediaProcessedCommand>().mastersUuidsToIngest, std::nullopt);

    // An empty list is a value of its own and must not collapse into nullopt on the way back.
    end.mastersUuidsToIngest = std::vector<std::string>{};
    end.unreadMastersCount = 2;
    end.filteredCatalogMasterIds = std::vector<std::string>{"SMALL"};
    back = JSON(end).get<EndOfImageExistingSourceMediaProcessedCommand>();
    EXPECT_EQ(back.mastersUuidsToIngest, std::optional<std::vector<std::string>>(std::vector<std::string>{}));
    EXPECT_EQ(back.unreadMastersCount, std::optional<std::int64_t>(2));
    EXPECT_EQ(back.filteredCatalogMasterIds, std::optional<std::vector<std::string>>(std::vector<std::string>{"SMALL"}));
    EXPECT_EQ(back.sessionUuid, "PASS");
}

TEST(PartialProcessingMessages, TheScheduledSetHoldsEachMasterOnce) {
    ExistingSourceScheduledSuccess event(folderSource(), ProcessingMode::SmartIngest(), {"A", "B"}, false, "PASS");
    JSON json = event;
    // The duplicate is put into the JSON by hand, since the event's own set could never write one.
    // Decoding B, A, B must give the two entries A and B.
    json["scheduledMasterUuid"] = JSON::array({"B", "A", "B"});
    auto back = json.get<ExistingSourceScheduledSuccess>();
    EXPECT_EQ(back.scheduledMasterUuid, (std::set<std::string>{"A", "B"}));
    EXPECT_EQ(back.sessionUuid, "PASS");

    ExistingSourceProcessedSuccess processed;
    processed.source = folderSource();
    processed.mastersErrors = {MasterError{"E1", std::nullopt, "boom"}};
    processed.sessionUuid = "PASS";
    auto decoded = JSON(processed).get<ExistingSourceProcessedSuccess>();
    EXPECT_EQ(decoded.mastersErrors, processed.mastersErrors);
    ExistingSourceProcessedError error(folderSource(), "couldNotReadSource", "PASS");
    EXPECT_EQ(JSON(error).get<ExistingSourceProcessedError>().sessionUuid, "PASS");
}

TEST(LastEditRecordsCoding, AbsentValuesAreLeftOutAndEveryFieldComesBack) {
    LastMasterEditAggregate master;
    master.externalId = "E1";
    master.changeTag = 4;
    master.fsFolderId = 12;
    master.captureDateReread = Persistence::Master::CaptureDateReread::failed;
    LastRepresentationEditAggregate version;
    version.externalId = "VE1";
    version.masterExternalId = "E1";
    version.internalUuid = "V1";
    master.lastRepresentationsEdits["VE1"] = version;
    JSON json = master;
    EXPECT_FALSE(json.contains("lastEditedDate"));
    EXPECT_FALSE(json.contains("fullPath"));
    // The enum travels as its number, so renumbering its values would change the meaning of stored
    // records. Unlike the optional fields above, its key is required, as the erase further down
    // shows.
    EXPECT_EQ(json.at("captureDateReread"), 2);
    auto back = json.get<LastMasterEditAggregate>();
    EXPECT_EQ(back.fsFolderId, std::optional<std::int64_t>(12));
    EXPECT_EQ(back.captureDateReread, Persistence::Master::CaptureDateReread::failed);
    EXPECT_EQ(back.lastRepresentationsEdits.at("VE1").internalUuid, std::optional<std::string>("V1"));
    json["fullPath"] = nullptr;
    EXPECT_EQ(json.get<LastMasterEditAggregate>().fullPath, std::nullopt);
    json.erase("captureDateReread");
    EXPECT_THROW(json.get<LastMasterEditAggregate>(), std::exception);

    LastSourceEditAggregate source;
    source.sourceId = 3;
    for (const char* id : {"E1", "E2", "E3"}) {
        Persistence::LastMasterEdit edit;
        edit.externalId = id;
        source.mastersEdits[id] = edit;
    }
    // E9 is not among the edits and is dropped without an error, and E2 was not asked for, which
    // leaves E1 and E3. The source keeps its three edits, as the last check confirms.
    auto restricted = source.lastSourceEdit({"E1", "E3", "E9"});
    EXPECT_EQ(restricted.sourceId, std::optional<std::int64_t>(3));
    EXPECT_EQ(restricted.mastersEdits.size(), 2u);
    EXPECT_EQ(JSON(source).get<LastSourceEditAggregate>().mastersEdits.size(), 3u);
}
