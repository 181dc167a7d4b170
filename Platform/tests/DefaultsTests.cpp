/*
 * Drives UserDefaults against real files in temporary folders, comparing what a handle answers
 * from memory with the JSON file named after its domain. A lookup takes the stored value first and
 * the registered one after it; a change goes to the file and to the observers before the call
 * returns. Tests create the TempDir before the handle, so the handle is destroyed first. Files are
 * prepared or altered directly on disk to play the part of earlier runs, other programs and
 * damage.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/Defaults/UserDefaults.h"
#include "tests/support/TempDir.h"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

using TempDir = QuilloTest::TempDir;

// A file that cannot be opened gives an empty string rather than an error, so a missing file shows
// up in the comparison or parse that follows.
std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(UserDefaultsTest, RegisteredDefaultsAnswerUntilAValueIsStored) {
    TempDir dir;
    UserDefaults defaults("test.registered", dir.path());
    defaults.registerDefaults({{"count", 5}, {"name", "grid"}, {"flag", true}});
    EXPECT_EQ(defaults.integer("count"), 5);
    EXPECT_EQ(defaults.string("name"), "grid");
    EXPECT_TRUE(defaults.boolean("flag"));
    EXPECT_FALSE(fs::exists(defaults.fileURL())); // registration writes nothing

    // Storing 7 covers the registered 5 without replacing it, so removing the stored value
    // uncovers 5 again.
    defaults.set(7, "count");
    EXPECT_EQ(defaults.integer("count"), 7);
    defaults.removeObject("count");
    EXPECT_EQ(defaults.integer("count"), 5);
    // Defaults must be an object of keys and values; other JSON is refused with an exception.
    EXPECT_THROW(defaults.registerDefaults(JSON::array({1})), UserDefaultsError);
}

TEST(UserDefaultsTest, MissingValuesGiveNeutralAnswers) {
    TempDir dir;
    UserDefaults defaults("test.missing", dir.path());
    EXPECT_FALSE(defaults.boolean("nope"));
    EXPECT_EQ(defaults.integer("nope"), 0);
    EXPECT_EQ(defaults.doubleValue("nope"), 0.0);
    // An optional tests true when it holds something, even false or 0, so these lines prove that
    // the value is absent. The plain getters above cannot tell absent from zero.
    EXPECT_FALSE(defaults.booleanIfPresent("nope"));
    EXPECT_FALSE(defaults.integerIfPresent("nope"));
    EXPECT_FALSE(defaults.string("nope"));
    EXPECT_FALSE(defaults.object("nope"));
    EXPECT_FALSE(defaults.data("nope"));
}

TEST(UserDefaultsTest, TypedGettersConvertLikeTheUserExpects) {
    TempDir dir;
    UserDefaults d("test.typed", dir.path());
    d.set(JSON("42"), "numericText");
    d.set(3.75, "real");
    d.set(true, "yes");
    d.set(JSON("YES"), "yesText");
    d.set(JSON("hello"), "text");
    d.set(JSON::array({"a", "b"}), "list");
    d.set(JSON{{"k", 1}}, "map");
    d.set(Data{0, 1, 254, 255}, "bytes");

    EXPECT_EQ(d.integer("numericText"), 42);
    // The fraction is cut off: 3.75 gives 3, where rounding would give 4.
    EXPECT_EQ(d.integer("real"), 3);
    EXPECT_DOUBLE_EQ(d.doubleValue("real"), 3.75);
    EXPECT_EQ(d.integer("yes"), 1);
    EXPECT_TRUE(d.boolean("yesText"));
    // Text that is not a number counts as absent for the optional getter, not as 0, while the
    // plain boolean getter falls back to false.
    EXPECT_EQ(d.integerIfPresent("text"), std::nullopt);
    EXPECT_FALSE(d.boolean("text"));
    EXPECT_EQ(d.string("real"), "3.75");
    EXPECT_EQ(d.stringArray("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(d.array("list")->size(), 2u);
    EXPECT_FALSE(d.array("map"));
    EXPECT_EQ((*d.dictionary("map"))["k"], 1);
    EXPECT_EQ(d.data("bytes"), (Data{0, 1, 254, 255}));
    EXPECT_FALSE(d.dictionary("bytes")); // data is not a dictionary
    // Ordinary text is not passed off as bytes, so data must have been stored as data.
    EXPECT_FALSE(d.data("text"));
}

TEST(UserDefaultsTest, ValuesArePersistedAsOneJsonFilePerDomain) {
    TempDir dir;
    UserDefaults a("test.persist", dir.path());
    a.set(JSON("v"), "key");
    a.set(nullptr, "never"); // a null removes, nothing is stored
    auto file = dir.path() / "test.persist.json";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(JSON::parse(readFile(file)), (JSON{{"key", "v"}}));
    // The mask leaves the nine read, write and execute bits, which must come to 0600: nobody but
    // the owner may read or write the settings.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // Another handle of the same domain sees the same store.
    UserDefaults b("test.persist", dir.path());
    EXPECT_EQ(b.string("key"), "v");
    // Another domain is another file.
    UserDefaults("test.other", dir.path()).set(1, "x");
    EXPECT_TRUE(fs::exists(dir.path() / "test.other.json"));
    EXPECT_FALSE(b.object("x"));
}

TEST(UserDefaultsTest, ExistingFileIsLoadedAtFirstUse) {
    TempDir dir;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the handle looks for it.
    std::ofstream(dir.path() / "test.load.json") << R"({"answer": 42, "nested": {"a": [1, 2]}})";
    UserDefaults d("test.load", dir.path());
    EXPECT_EQ(d.integer("answer"), 42);
    EXPECT_EQ((*d.object("nested"))["a"][1], 2);
    EXPECT_FALSE(d.loadProblem());
    // A write replaces the file's content, so values loaded from it have to be carried over or
    // they would be lost here.
    d.set(1, "more");
    EXPECT_EQ(JSON::parse(readFile(d.fileURL()))["answer"], 42); // earlier values kept
}

TEST(UserDefaultsTest, WritesKeepKeysAnotherProcessChanged) {
    TempDir dir;
    UserDefaults d("test.shared", dir.path());
    d.set(1, "mine");
    // Another program of the system writes the same domain meanwhile.
    std::ofstream(d.fileURL()) << R"({"mine": 1, "theirs": "x"})";
    // The write has to start from what is on disk now and change its own key alone. Writing out
    // the handle's remembered {"mine": 1} with the new value would erase "theirs". The handle also
    // takes over the foreign key, as the next read shows.
    d.set(2, "mine");
    EXPECT_EQ(JSON::parse(readFile(d.fileURL())), (JSON{{"mine", 2}, {"theirs", "x"}}));
    EXPECT_EQ(d.string("theirs"), "x");
    d.removeObject("mine");
    EXPECT_EQ(JSON::parse(readFile(d.fileURL())), (JSON{{"theirs", "x"}}));
}

TEST(UserDefaultsTest, CorruptFileIsKeptAsideAndReported) {
    // Three kinds of damage: JSON cut short, valid JSON whose top level is not an object, and text
    // that is not JSON. The hex escape ends before the g, which is no hex digit.
    for (std::string bad : {"{\"answer\": 4", "[1, 2, 3]", "\x01garbage"}) {
        TempDir dir;
        auto file = dir.path() / "test.corrupt.json";
        std::ofstream(file) << bad;
        UserDefaults d("test.corrupt", dir.path());
        EXPECT_FALSE(d.object("answer"));
        ASSERT_TRUE(d.loadProblem()) << bad;
        d.set(1, "fresh");
        // The damaged bytes survive in a file beside the new one.
        int asideCount = 0;
        for (auto& entry : fs::directory_iterator(dir.path())) {
            auto name = entry.path().filename().string();
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test; what follows the prefix may vary.
            if (name.rfind("test.corrupt.json.corrupt-", 0) == 0) {
                ++asideCount;
                EXPECT_EQ(readFile(entry.path()), bad);
            }
        }
        // One copy, although the handle has both read and written since it met the damage.
        EXPECT_EQ(asideCount, 1);
        EXPECT_EQ(JSON::parse(readFile(file)), (JSON{{"fresh", 1}}));
    }
}

TEST(UserDefaultsTest, FailedWriteIsRetriedBySynchronize) {
    TempDir dir;
    auto folder = dir.path() / "config";
    // A plain file in the folder's place makes the write fail whatever rights the test runs with,
    // which removing permissions would not do for root.
    std::ofstream(folder) << "a file where the folder should be";
    UserDefaults d("test.sync", folder);
    d.set(JSON("kept"), "key");
    EXPECT_EQ(d.string("key"), "kept"); // still answered from memory
    EXPECT_FALSE(d.synchronize());
    fs::remove(folder);
    // With the obstacle gone, the retry has to create the folder as well as the file, since the
    // test does not make it.
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(JSON::parse(readFile(folder / "test.sync.json")), (JSON{{"key", "kept"}}));
}

TEST(UserDefaultsTest, InvalidDomainNamesAreRefused) {
    TempDir dir;
    // The name becomes a file name, so empty names, path separators and a leading dot are refused.
    // The explicit length 5 keeps the NUL inside the last string; without it the string would end
    // at "nul", an ordinary name.
    for (std::string name :
         std::vector<std::string>{"", "../escape", "a/b", ".hidden", std::string("nul\0x", 5)}) {
        EXPECT_THROW(UserDefaults(name, dir.path()), UserDefaultsError) << name;
    }
}

TEST(UserDefaultsTest, StandardDomainUsesTheConfigFolder) {
    TempDir dir;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the text getenv pointed to. Afterwards `old`
    // serves just to tell whether the variable was set.
    std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    auto standard = UserDefaults::standard();
    EXPECT_EQ(standard.domain(), "io.tavik.Quillo");
    EXPECT_EQ(standard.fileURL(), dir.path() / "quillo" / "io.tavik.Quillo.json");
    standard.set(1, "written");
    EXPECT_TRUE(fs::exists(dir.path() / "quillo" / "io.tavik.Quillo.json"));
    // The checks above are EXPECTs, which do not leave the test on failure, so the environment is
    // put back for the tests that follow.
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(UserDefaultsTest, ObserversSeeChangesOfTheirKeyOrDomain) {
    TempDir dir;
    UserDefaults d("test.observe", dir.path());
    d.registerDefaults({{"size", 10}});
    std::vector<std::pair<std::string, std::optional<JSON>>> keyEvents, allEvents;
    // The returned handle keeps the observation alive and must be held. The event lists are
    // declared before the handles and so outlive them.
    auto one = d.observe(
        "size", [&](const std::string& k, const std::optional<JSON>& v) { keyEvents.emplace_back(k, v); });
    auto all = d.observeAll(
        [&](const std::string& k, const std::optional<JSON>& v) { allEvents.emplace_back(k, v); });
    d.set(20, "size");
    d.set(20, "size"); // unchanged: no call
    d.set(JSON("x"), "other");
    d.removeObject("size");    // back to the registered value
    d.removeObject("missing"); // nothing changed
    ASSERT_EQ(keyEvents.size(), 2u);
    EXPECT_EQ(keyEvents[0].second, JSON(20));
    EXPECT_EQ(keyEvents[1].second, JSON(10));
    // The domain observer sees 20, then "x" for the other key, then 10; the size observer sees the
    // first and last of these.
    ASSERT_EQ(allEvents.size(), 3u);
    EXPECT_EQ(allEvents[1].first, "other");

    one.cancel();
    d.set(30, "size");
    EXPECT_EQ(keyEvents.size(), 2u);
    EXPECT_EQ(allEvents.size(), 4u);
    { auto moved = std::move(all); }
    // The moved-to handle took the observation over and ended it at its closing brace, so the
    // change to 40 reaches nobody and the count stays at 4.
    d.set(40, "size");
    EXPECT_EQ(allEvents.size(), 4u);
}

TEST(UserDefaultsTest, ObserverMayChangeDefaultsAndCancelItself) {
    TempDir dir;
    UserDefaults d("test.reentrant", dir.path());
    // Declared ahead of observe() because the callback refers to the handle that observe() has yet
    // to return.
    UserDefaults::Observation self;
    int calls = 0;
    self = d.observe("a", [&](const std::string&, const std::optional<JSON>&) {
        ++calls;
        // This call comes while the outer set() is still notifying, so a non-recursive lock held
        // during the callback would block here.
        d.set(JSON("from observer"), "b");
        self.cancel();
    });
    d.set(1, "a");
    d.set(2, "a");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(d.string("b"), "from observer");
}

TEST(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    TempDir dir;
    UserDefaults d("test.threads", dir.path());
    std::vector<std::thread> threads;
    // Four threads store 25 keys of their own, 100 in total. Each store rewrites the shared file,
    // so two overlapping writes that started from the same content would leave fewer than 100 keys
    // on disk.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                d.set(i, "t" + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& t : threads)
        t.join();
    auto onDisk = JSON::parse(readFile(d.fileURL()));
    EXPECT_EQ(onDisk.size(), 100u);
    EXPECT_EQ(d.dictionaryRepresentation().size(), 100u);
}
