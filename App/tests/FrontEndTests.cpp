/*
 * Runs the built executable without a command and checks its exit status, its report and the files
 * it leaves in a temporary data folder. Most tests first let one run create the databases, then
 * alter one of them directly through the persistence classes, and run the executable again to see
 * how it reacts. The test's own connections live in inner blocks, so that they are gone before the
 * next run opens the same files. Status 0 stands for success, 1 for a failure at run time and 2
 * for a wrong command line.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "FrontEndSupport.h"
#include "MessageQueue/Database/CorePersistenceBridge.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Platform/Process/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace FrontEndTestSupport;

namespace {

// The report's line of one database file.
std::string lineOf(const std::string& output, const std::string& file) {
    // The spaces around the name make it match as a whole word, so a path that merely ends in the
    // file's name is passed over.
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.find(" " + file + " ") != std::string::npos)
            return line;
    // An empty line makes the endsWith checks of the callers fail, so a missing report line does
    // not go unnoticed.
    return {};
}

// The size is compared first because the subtraction is unsigned: for a text shorter than the end
// it would wrap round and compare would throw.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Counts line breaks, so a last line without one is not counted.
int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST(FrontEndTests, WithoutArgumentsItSaysWhatItIsAndHowToUseIt) {
    TempDir home;
    auto result = quillo({}, home.path());
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    EXPECT_NE(result.standardOutput.find("no window yet"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("--root DIR"), std::string::npos);
    auto version = quillo({"--version"}, home.path());
    EXPECT_TRUE(version.succeeded());
    // rfind with position 0 can match only at the start, which makes this a "starts with" test.
    EXPECT_EQ(version.standardOutput.rfind("quillo ", 0), 0u);
    EXPECT_EQ(quillo({"--bogus"}, home.path()).terminationStatus, 2);
    EXPECT_EQ(quillo({"--root"}, home.path()).terminationStatus, 2);
}

TEST(FrontEndTests, CreatesMigratesAndReopensEveryDatabase) {
    TempDir home;
    // The folder is not made here: the first run has to create it.
    auto root = home.path() / "data";
    auto first = quillo({"--root", root.string()}, home.path());
    ASSERT_TRUE(first.succeeded()) << first.standardOutput << first.standardError;
    // The catalog's version comes from the settings the executable is built from, so a new catalog
    // migration needs no change here. The 27 and 2 expected below are fixed numbers and do have to
    // follow new migrations of those two databases.
    auto catalogVersion = std::to_string(Persistence::DatabasesSettings::app()->appVersion());
    for (const char* file : {"Quillo.sqlite", "QuilloSignature.sqlite", "QuilloUserData.sqlite",
                             "QuilloMessages.sqlite", "QuilloAesthetics.sqlite", "QuilloFaces.sqlite"}) {
        EXPECT_TRUE(fs::exists(root / file)) << file;
        EXPECT_NE(first.standardOutput.find(file), std::string::npos) << file;
    }
    // Tested at the end of the line because a plain search for "schema version 2" would also
    // accept "schema version 27".
    EXPECT_TRUE(endsWith(lineOf(first.standardOutput, "Quillo.sqlite"), "schema version " + catalogVersion))
        << first.standardOutput;
    EXPECT_TRUE(endsWith(lineOf(first.standardOutput, "QuilloUserData.sqlite"), "schema version 27"))
        << first.standardOutput;
    EXPECT_TRUE(endsWith(lineOf(first.standardOutput, "QuilloSignature.sqlite"), "schema version 2"))
        << first.standardOutput;
    EXPECT_NE(first.standardOutput.find("Message queue (QuilloMessages.sqlite): pending 0, ready 0"),
              std::string::npos)
        << first.standardOutput;

    {
        auto connection = CorePersistence::GRDBConnectionFactory(
                              {root, "QuilloMessages", std::nullopt, "sqlite", false, std::nullopt})
                              .open();
        MessageQueue::GRDBMessageQueue queue(MessageQueue::messageQueueConnection(*connection));
        // Two ready messages and one failed one give different counts, so a report that mixed up
        // the two states would show. The ready ones must still be ready after the second run,
        // which reports the queue without working on it.
        queue.save(MessageQueue::Message("M1", MessageQueue::MessageStatus::ready, "scan", "{}"));
        queue.save(MessageQueue::Message("M2", MessageQueue::MessageStatus::ready, "scan", "{}"));
        queue.save(MessageQueue::Message("M3", MessageQueue::MessageStatus::failed, "scan", "{}"));
    }
    auto second = quillo({"--root", root.string()}, home.path());
    ASSERT_TRUE(second.succeeded()) << second.standardOutput << second.standardError;
    EXPECT_TRUE(endsWith(lineOf(second.standardOutput, "Quillo.sqlite"), "schema version " + catalogVersion))
        << second.standardOutput;
    EXPECT_NE(second.standardOutput.find("ready 2, locked 0, done 0, failed 1"), std::string::npos)
        << second.standardOutput;
    EXPECT_FALSE(fs::exists(root / "Backups" / "backups.json")); // nothing needed migrating
}

TEST(FrontEndTests, ADatabaseOfANewerBuildIsRefusedAndNothingMigrates) {
    TempDir home;
    auto root = home.path() / "data";
    // A normal run first, so that the refusal below is due to the one changed version and nothing
    // else.
    ASSERT_TRUE(quillo({"--root", root.string()}, home.path()).succeeded());
    {
        CorePersistence::DatabaseQueue q((root / "QuilloUserData.sqlite").string());
        // 999 lies far above the version 27 that this database has after a normal run.
        q.write(
            [](CorePersistence::Database& db) { db.execute("UPDATE appConfiguration SET version = 999"); });
    }
    auto result = quillo({"--root", root.string()}, home.path());
    EXPECT_EQ(result.terminationStatus, 1);
    // Starts at the program's own message and skips whatever was written before it. If there is no
    // such message, find gives npos and substr throws, which fails the test too.
    EXPECT_EQ(lineCount(result.standardError.substr(result.standardError.find("quillo: "))), 1)
        << result.standardError;
    EXPECT_NE(result.standardError.find("quillo: The database was written by a newer version of Quillo"),
              std::string::npos)
        << result.standardError;
    // No version is reported for any database, not even for those whose files are in order.
    EXPECT_EQ(result.standardOutput.find("schema version"), std::string::npos);
    CorePersistence::DatabaseQueue q((root / "QuilloUserData.sqlite").string());
    // Read back from the file to show that the refused database kept the version it had.
    EXPECT_EQ(q.read([](CorePersistence::Database& db) {
        return db.fetchValue<std::int64_t>("SELECT version FROM appConfiguration");
    }),
              999);
}

TEST(FrontEndTests, UnusableRootsAndFilesFailWithOneLineAndAreLeftAlone) {
    TempDir home;
    auto root = home.path() / "data";
    fs::create_directories(root);
    // 4096 bytes without SQLite's file header, so the file cannot be read as a database.
    const std::string garbage(4096, 'x');
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the executable looks at it.
    std::ofstream(root / "Quillo.sqlite", std::ios::binary) << garbage;
    auto corrupt = quillo({"--root", root.string()}, home.path());
    EXPECT_EQ(corrupt.terminationStatus, 1);
    EXPECT_NE(corrupt.standardError.find("quillo: cannot open Quillo.sqlite:"), std::string::npos)
        << corrupt.standardError;
    EXPECT_EQ(contents(root / "Quillo.sqlite"), garbage);
    // The run stops at the catalog, so the signature database is not created either.
    EXPECT_FALSE(fs::exists(root / "QuilloSignature.sqlite"));

    std::ofstream(home.path() / "plain-file") << "text";
    auto notAFolder = quillo({"--root", (home.path() / "plain-file").string()}, home.path());
    // The command line itself is valid, hence 1 and not the 2 of a usage error.
    EXPECT_EQ(notAFolder.terminationStatus, 1);
    EXPECT_NE(notAFolder.standardError.find("quillo: "), std::string::npos);
    EXPECT_EQ(contents(home.path() / "plain-file"), "text");
}

TEST(FrontEndTests, AnOlderCatalogIsArchivedBeforeItMigrates) {
    TempDir home;
    auto root = home.path() / "data";
    ASSERT_TRUE(quillo({"--root", root.string()}, home.path()).succeeded());
    auto appVersion = Persistence::DatabasesSettings::app()->appVersion();
    {
        CorePersistence::DatabaseQueue q((root / "Quillo.sqlite").string());
        q.write([&](CorePersistence::Database& db) {
            // Only the recorded number goes back by one; the tables stay as they are. Whatever
            // migrates from there therefore has to cope with a schema that is already current.
            db.execute("UPDATE appConfiguration SET version = ?",
                       CorePersistence::arguments(std::int64_t(appVersion - 1)));
        });
    }
    auto result = quillo({"--root", root.string()}, home.path());
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    EXPECT_TRUE(endsWith(lineOf(result.standardOutput, "Quillo.sqlite"),
                         "schema version " + std::to_string(appVersion)));
    bool archived = false;
    // The archive is named after the version before migrating: with an appVersion of 40 it would
    // be Quillo-v39.zip. The search goes through subfolders too, and the iterator throws if there
    // is no Backups folder at all.
    for (const auto& entry : fs::recursive_directory_iterator(root / "Backups"))
        archived =
            archived || entry.path().filename() == "Quillo-v" + std::to_string(appVersion - 1) + ".zip";
    EXPECT_TRUE(archived);
}
