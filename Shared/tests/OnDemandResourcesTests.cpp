/*
 * Exercises the checking, downloading, unpacking, recording and removal of on-demand resources,
 * using temporary folders and a local HTTP server. Archives are written with libarchive, so
 * members with unusual paths or links can be produced exactly. The download tests share a fixture:
 * replies sit in a map, the manager fetches them through a URL session transport, and a completion
 * handler collects the outcomes for the test to wait on. Retry delays run on a manual clock that
 * the test advances. The usual order is serve, declare, request, wait, and then look at outcomes
 * and disk.
 */
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <sstream>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/OnDemandResources/OnDemandDownloadTask.h"
#include "Shared/OnDemandResources/OnDemandResourceManager.h"
#include "Shared/OnDemandResources/SemanticVersion.h"
#include "Shared/OnDemandResources/URLSessionTransport.h"
#include "support/LocalHTTPServer.h"

using namespace Shared;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Lives as long as the test's scope and deletes the folder with all its contents. Declare it
// first, so that whatever uses the folder is destroyed before the folder goes.
struct TempFolder {
    // This initializer runs before the constructor body, which relies on the finished path to
    // create the folder.
    fs::path path = fs::temp_directory_path() / ("odr-" + Platform::UUID().uuidString());
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
};

// One archive entry as a test spells it out. Content matters for files and target for links; the
// defaults let {"model/a", "x"} stand for a plain file.
struct Member {
    std::string name;
    std::string content;
    enum Kind { file, dir, symlink, hardlink } kind = file;
    std::string target = {};
};

// Writes an archive with libarchive: format "zip", "ustar" or "ustar+xz".
void writeArchive(const fs::path& path, const std::string& format, const std::vector<Member>& members) {
    struct archive* a = archive_write_new();
    if (format == "zip") {
        archive_write_set_format_zip(a);
    } else {
        // Format and filters have to be set before the file is opened. The xz and gzip filters
        // wrap the whole tar stream; with neither of them the result is a plain tar.
        archive_write_set_format_ustar(a);
        if (format == "ustar+xz")
            archive_write_add_filter_xz(a);
        if (format == "ustar+gz")
            archive_write_add_filter_gzip(a);
    }
    // A fatal assertion returns without a value, which is why this helper has to return void.
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& m : members) {
        auto* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_perm(e, 0644);
        if (m.kind == Member::dir) {
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
        } else if (m.kind == Member::symlink) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, m.target.c_str());
        } else if (m.kind == Member::hardlink) {
            // To libarchive a hard link is a regular entry with a link target rather than a file
            // type of its own, and no data follows its header.
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, m.target.c_str());
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            // In a tar the size stands in the header, ahead of the data, so it has to be known
            // before archive_write_header.
            archive_entry_set_size(e, static_cast<la_int64_t>(m.content.size()));
        }
        archive_write_header(a, e);
        if (m.kind == Member::file)
            archive_write_data(a, m.content.data(), m.content.size());
        archive_entry_free(e);
    }
    // Finishes the archive, for example with zip's central directory, before the handle is freed.
    archive_write_close(a);
    archive_write_free(a);
}

// Binary mode keeps the bytes as they are, which matters when an archive is read here and served
// again. A file that can't be opened gives an empty string, so a comparison with expected text
// fails instead of throwing.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the parent folders first, so a test can write to a path such as R/sized.bin directly. The
// temporary stream closes at the end of its statement, so the content can be read once this
// returns.
void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A size of 0 is not held against a download: the retry and archive tests leave it at 0 and still
// install bodies of other lengths.
OnDemandResource res(const std::string& id, const std::string& url, const std::string& version = "1.0.0",
                     std::int64_t size = 0, bool critical = false) {
    return OnDemandResource(id, id + " name", url, version, size, critical);
}

} // namespace

// Equality ignores the version but takes in the URL: a and b differ in version and are equal, a
// and c share an id and are not. The hash of a and c agrees all the same, which is allowed, since
// equal values must hash alike while unequal ones may collide.
TEST(OnDemandResource, EqualityHashAndNames) {
    auto a = res("x", "https://cdn/Quillo/a.pca.zip", "1.0.0");
    auto b = res("x", "https://cdn/Quillo/a.pca.zip", "2.0.0");
    auto c = res("x", "https://cdn/other.bin");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(OnDemandResourceHash()(a), OnDemandResourceHash()(c));
    EXPECT_EQ(a.description(), "x name|x");
    EXPECT_EQ(a.localFileName(), "a.pca.zip");
    // Query and fragment are cut off before the last path segment is taken.
    EXPECT_EQ(lastPathComponent("https://h/p/file.bin?x=1#f"), "file.bin");
    EXPECT_TRUE(unarchiveCommand("a.pca.zip"));
    // Suffixes are matched by case, so ".ZIP" finds no command, just like a name without a suffix.
    EXPECT_FALSE(unarchiveCommand("a.ZIP"));
    EXPECT_FALSE(unarchiveCommand("plainfile"));
    auto txz = std::dynamic_pointer_cast<const SystemUnarchiveCommand>(unarchiveCommand("m.txz"));
    ASSERT_TRUE(txz);
    // For tar, J selects xz, x extracts and f takes the archive path as its value, so f has to
    // stand last in the group.
    EXPECT_EQ(txz->params, (std::vector<std::string>{"-Jxf"}));
}

TEST(OnDemandResource, SemanticVersions) {
    // Dereferences the result unchecked, so it is meant for texts that parse; the rejected ones
    // below go to parse directly.
    auto v = [](const char* t) { return *SemanticVersion::parse(t); };
    // Components compare as numbers: 2 is below 10, although as text "1.10.0" would sort before
    // "1.2".
    EXPECT_TRUE(v("1.2") < v("1.10.0"));
    EXPECT_FALSE(v("2.0.0") < v("1.0.0"));
    EXPECT_TRUE(v("1.0.0-alpha") < v("1.0.0"));
    // Within a pre-release tag a numeric part ranks below an alphabetic one, so "1" comes before
    // "beta".
    EXPECT_TRUE(v("1.0.0-alpha.1") < v("1.0.0-alpha.beta"));
    // A missing component counts as zero.
    EXPECT_EQ(compare(v("1.0"), v("1.0.0")), 0);
    // Refused in turn: a text without numbers, a fourth component and a leading zero.
    EXPECT_FALSE(SemanticVersion::parse("abc"));
    EXPECT_FALSE(SemanticVersion::parse("1.2.3.4"));
    EXPECT_FALSE(SemanticVersion::parse("01.2"));
}

// Four kinds of member must be turned down: a path climbing out with "..", an absolute path, a
// symbolic link and a hard link. The empty destination shows that the members are checked before
// any is written; in the symlink case the harmless "model" folder comes first and would otherwise
// be left behind.
TEST(OnDemandArchives, UnsafeMembersAreRefusedBeforeUnpacking) {
    TempFolder t;
    const std::vector<std::pair<std::string, std::vector<Member>>> cases = {
        {"dotdot", {{"model/../../evil", "x"}}},
        {"absolute", {{"/tmp/evil", "x"}}},
        {"symlink", {{"model", "", Member::dir}, {"model/link", "", Member::symlink, "/etc/passwd"}}},
        {"hardlink", {{"model/a", "x"}, {"model/b", "", Member::hardlink, "model/a"}}},
    };
    for (const auto& [name, members] : cases) {
        for (std::string format : {"ustar", "zip"}) {
            // Zip has no entry type for hard links, so this case runs with tar alone.
            if (name == "hardlink" && format == "zip")
                continue;
            auto archive = t.path / (name + (format == "zip" ? ".zip" : ".tar"));
            writeArchive(archive, format, members);
            auto dest = t.path / ("out-" + name + format);
            fs::create_directories(dest);
            try {
                unarchiveCommand(archive)->unarchive(archive, dest);
                // Reached when nothing was thrown. The failure is non-fatal, so the remaining
                // combinations still run.
                ADD_FAILURE() << name << " " << format << " was unpacked";
            } catch (const OnDemandInstallError& e) {
                EXPECT_EQ(e.code(), OnDemandInstallError::Code::unsafeArchive) << name << " " << format;
            }
            EXPECT_TRUE(fs::is_empty(dest)) << name << " " << format;
        }
    }
    // From t.path/out-dotdotustar, "model/../../evil" would resolve to t.path/evil, which is the
    // place checked here.
    EXPECT_FALSE(fs::exists(t.path / "evil"));
}

TEST(OnDemandArchives, TxzUnpacksAsXzAndToolStatusIsReported) {
    TempFolder t;
    auto archive = t.path / "model.txz";
    writeArchive(archive, "ustar+xz", {{"model", "", Member::dir}, {"model/weights.bin", "w"}});
    auto dest = t.path / "out";
    fs::create_directories(dest);
    unarchiveCommand(archive)->unarchive(archive, dest);
    EXPECT_EQ(readFile(dest / "model/weights.bin"), "w");

    // After -c the shell takes "exit 9" as the script and "sh" as $0; further arguments become
    // positional parameters that the script ignores. The archive is the one that just unpacked, so
    // the error stems from the tool's exit status.
    SystemUnarchiveCommand failing("/bin/sh", {"-c", "exit 9", "sh"});
    try {
        failing.unarchive(archive, dest);
        FAIL();
    } catch (const OnDemandInstallError& e) {
        EXPECT_EQ(e.code(), OnDemandInstallError::Code::unarchiveFailed);
        EXPECT_EQ(e.status(), 9);
    }
}

TEST(OnDemandManager, DeclarationCustomFolderAndLookup) {
    TempFolder t;
    OnDemandResourceManager m(t.path / "Resources");
    EXPECT_TRUE(fs::is_directory(t.path / "Resources"));
    // An empty list does not use up the one declaration: the folder can still change and the real
    // list is still accepted below.
    m.declareResources({});
    m.setCustomResourcesFolder(t.path / "Custom");
    EXPECT_EQ(m.resourcesFolderURL(), t.path / "Custom");
    // Two entries with the same id collapse into one, and the later entry wins.
    m.declareResources({res("a", "https://h/a.bin"), res("a", "https://h/a2.bin")});
    EXPECT_EQ(m.allResources().size(), 1u);
    EXPECT_EQ(m.allResources()[0].url, "https://h/a2.bin");
    EXPECT_THROW(m.declareResources({res("b", "https://h/b.bin")}), std::logic_error);
    try {
        // Once resources are declared the folder is fixed, and the refused change must leave the
        // earlier one in place.
        m.setCustomResourcesFolder(t.path / "Other");
        FAIL();
    } catch (const OnDemandResourceError& e) {
        EXPECT_EQ(e.code(), OnDemandResourceError::Code::illegalChangeOfRoot);
    }
    EXPECT_EQ(m.resourcesFolderURL(), t.path / "Custom");
    writeFile(t.path / "Custom/geo.sqlite", "db");
    EXPECT_EQ(m.url("geo", "sqlite"), t.path / "Custom/geo.sqlite");
    EXPECT_FALSE(m.url("geo", ""));
    // The path would lead back to the existing geo.sqlite, yet a name that contains folders is
    // refused rather than resolved.
    EXPECT_FALSE(m.url("../Custom/geo", "sqlite"));
}

TEST(OnDemandManager, OutOfDateStates) {
    TempFolder t;
    OnDemandResourceManager m(t.path);
    // The sizes are distinct, so the totals further down reveal which resources were counted.
    auto current = res("current", "https://h/current.bin", "1.0.0", 10, true);
    auto outdatedCritical = res("oc", "https://h/oc.bin", "1.10.0", 20, true);
    auto outdated = res("o", "https://h/o.pca.zip", "2.0.0", 30, false);
    auto garbage = res("g", "https://h/g.bin", "1.0.0", 40, true);
    auto missing = res("m", "https://h/m.bin", "1.0.0", 50, false);
    auto dormant = res("d", "https://h/d.bin", "1.0.0", 60, false);
    // Not installed and dormant: it stays out of the out-of-date lists but still counts towards
    // the declared size of 280.
    dormant.isDormant = true;
    auto newer = res("n", "https://h/n.bin", "1.0.0", 70, true);
    m.declareResources({current, outdatedCritical, outdated, garbage, missing, dormant, newer});
    for (auto name : {"current.bin", "oc.bin", "g.bin", "n.bin"})
        writeFile(t.path / name, "x");
    fs::create_directories(t.path / "o.pca"); // installed item of an archive

    // No manifest: every installed resource is unrecorded.
    auto none = m.outOfDateResources();
    // The five installed resources plus the missing one; the dormant one is left out.
    EXPECT_EQ(none.all.size(), 6u);
    EXPECT_EQ(none.required.size(), 1u); // the missing one

    m.recordInstalledVersion(current);
    // Recording a copy with another version imitates an earlier install, while the declared
    // resource keeps its own version.
    auto oc = outdatedCritical;
    oc.version = "1.2";
    m.recordInstalledVersion(oc);
    auto o = outdated;
    o.version = "1.0.0";
    m.recordInstalledVersion(o);
    auto g = garbage;
    g.version = "abc";
    m.recordInstalledVersion(g);
    auto n = newer;
    n.version = "2.0.0";
    m.recordInstalledVersion(n);

    auto result = m.outOfDateResources();
    auto ids = [](const std::vector<OnDemandResource>& v) {
        std::set<std::string> s;
        for (auto& r : v)
            s.insert(r.id);
        return s;
    };
    // Recorded 1.2 is below the declared 1.10.0, and 1.0.0 is below 2.0.0; "abc" can't be compared
    // and counts as out of date; "m" isn't on disk. The resource recorded as 2.0.0 against a
    // declared 1.0.0 is left alone, so there is no downgrade.
    EXPECT_EQ(ids(result.all), (std::set<std::string>{"oc", "o", "g", "m"}));
    // "oc" is critical and provably older, and "m" is absent, which is enough even though it isn't
    // critical. "g" is critical as well, but an unreadable recorded version doesn't make it
    // required.
    EXPECT_EQ(ids(result.required), (std::set<std::string>{"oc", "m"}));
    EXPECT_EQ(m.outOfDateResourcesSize(), 20 + 30 + 40 + 50);
    EXPECT_EQ(m.declaredResourcesSize(), 280);

    // An unreadable manifest: recording skips, every item counts unrecorded.
    writeFile(m.manifestURL(), "not a plist");
    m.recordInstalledVersion(current);
    EXPECT_EQ(readFile(m.manifestURL()), "not a plist");
    EXPECT_EQ(m.outOfDateResources().all.size(), 6u);
}

TEST(OnDemandManager, RemovalOnlyTakesCatalogueNames) {
    TempFolder t;
    OnDemandResourceManager m(t.path / "R");
    m.declareResources({res("a", "https://h/a.pca.zip")});
    // The catalogue widens what may be removed: old.bin can go although it isn't among the
    // declared resources.
    m.registerCatalogue({res("old", "https://h/old.bin")});
    writeFile(t.path / "R/a.pca.zip", "z");
    fs::create_directories(t.path / "R/a.pca");
    writeFile(t.path / "R/old.bin", "o");
    writeFile(t.path / "R/manifest.plist", "keep");
    writeFile(t.path / "outside.txt", "keep");

    auto r = m.removeResources(
        {"a.pca.zip", "old.bin", "nothing.bin", "../outside.txt", "manifest.plist", ".incoming"});
    // Counts items on disk, not names: "a.pca.zip" takes both the archive and its unpacked a.pca
    // folder, and old.bin is the third. The other four names are the failures, whether absent or
    // not in the catalogue.
    EXPECT_EQ(r.removed, 3);
    EXPECT_EQ(r.failures, 4);
    EXPECT_TRUE(fs::exists(t.path / "outside.txt"));
    EXPECT_TRUE(fs::exists(t.path / "R/manifest.plist"));
    EXPECT_FALSE(fs::exists(t.path / "R/a.pca"));
    EXPECT_EQ(m.removeResources({}).removed, 0);
}

TEST(OnDemandDownload, EntityTagChecks) {
    TempFolder t;
    writeFile(t.path / "f.bin", "hello");
    auto digest = *OnDemandDownloadTask::md5Digest(t.path / "f.bin");
    // The digest is lower-case hex, the form in which it is compared with the entity tag.
    EXPECT_EQ(digest, "5d41402abc4b2a76b9719d911017c592");
    auto response = [](std::map<std::string, std::string> h) { return OnDemandHTTPResponse{200, h}; };
    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    struct Case {
        std::map<std::string, std::string> headers;
        bool current;
    };
    // The file is 5 bytes long. Quotes and letter case don't matter, but a weak tag or one with a
    // "-3" suffix is not taken as a digest. A content length, when given, has to agree as well,
    // and on its own it proves nothing.
    const Case cases[] = {
        {{{"etag", "\"" + digest + "\""}}, true},
        {{{"etag", upper}}, true},
        {{{"etag", "W/\"" + digest + "\""}}, false},
        {{{"etag", "\"" + digest + "-3\""}}, false},
        {{{"etag", digest}, {"content-length", "5"}}, true},
        {{{"etag", digest}, {"content-length", "6"}}, false},
        {{{"content-length", "5"}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnDemandDownloadTask::isInstalledCopyCurrent(t.path / "f.bin", response(c.headers)),
                  c.current);
    // Without a response there is nothing to compare, so the copy doesn't count as current.
    EXPECT_FALSE(OnDemandDownloadTask::isInstalledCopyCurrent(t.path / "f.bin", std::nullopt));
    EXPECT_FALSE(OnDemandDownloadTask::md5Digest(t.path / "missing"));
}

// The last argument counts the retries already made: 3 still allows another, 4 does not. Status
// 503 and the timeout qualify for GET and HEAD, while POST and status 404 are refused at once. The
// delay doubles from one second, so delay(3) is 1000 ms times 8.
TEST(OnDemandDownload, RetryPolicy) {
    OnDemandRetryPolicy p;
    OnDemandTransportError status503{OnDemandTransportError::Kind::status, "", false, 503};
    OnDemandTransportError status404{OnDemandTransportError::Kind::status, "", false, 404};
    OnDemandTransportError timeout{OnDemandTransportError::Kind::transport, "", true, {}};
    EXPECT_TRUE(p.shouldRetry("GET", status503, 3));
    EXPECT_FALSE(p.shouldRetry("GET", status503, 4));
    EXPECT_FALSE(p.shouldRetry("POST", status503, 0));
    EXPECT_FALSE(p.shouldRetry("GET", status404, 0));
    EXPECT_TRUE(p.shouldRetry("HEAD", timeout, 0));
    EXPECT_EQ(OnDemandRetryPolicy::delay(0), 1000ms);
    EXPECT_EQ(OnDemandRetryPolicy::delay(3), 8000ms);
}

namespace {

struct Served {
    // The server's handler and the test both touch the fields below, so take this lock before
    // changing them.
    std::mutex mutex;
    std::map<std::string, LocalHTTPServer::Reply> replies;
    std::vector<int> failFirst; // statuses to answer before the real reply
};

// Members are built from top to bottom and destroyed in reverse, so the replies exist before the
// server whose handler reads them, and the folder, server, session and clock outlive the manager.
struct DownloadFixture {
    TempFolder t;
    Served served;
    LocalHTTPServer server{[this](const std::string&, const std::string& path) {
        std::lock_guard lock(served.mutex);
        // Queued statuses are used up first, whatever the path or method: with {503, 503} the
        // first two requests fail and the third gets its real reply.
        if (!served.failFirst.empty()) {
            int s = served.failFirst.front();
            served.failFirst.erase(served.failFirst.begin());
            return LocalHTTPServer::Reply{s};
        }
        auto it = served.replies.find(path);
        if (it == served.replies.end())
            return LocalHTTPServer::Reply{404};
        return it->second;
    }};
    Platform::URLSession session{Platform::URLSessionConfiguration{t.path / "downloads"}};
    std::shared_ptr<Platform::ManualClock> clock = std::make_shared<Platform::ManualClock>();
    std::unique_ptr<OnDemandResourceManager> manager =
        std::make_unique<OnDemandResourceManager>(t.path / "R");

    // The transport gets the manual clock, so back-off waits end when a test advances it and not
    // after real seconds.
    DownloadFixture() { manager->setTransport(URLSessionTransport::make(session, clock)); }

    void serve(const std::string& path, const std::string& body, bool withTag = true) {
        LocalHTTPServer::Reply reply{200, body};
        if (withTag) {
            // The digest function takes a path, so the body goes through a scratch file to give
            // the tag an installed copy will match. Without a tag, the declared size is what a
            // test can still set against the body.
            writeFile(t.path / "tmp", body);
            reply.headers["ETag"] = "\"" + *OnDemandDownloadTask::md5Digest(t.path / "tmp") + "\"";
        }
        std::lock_guard lock(served.mutex);
        served.replies[path] = reply;
    }

    struct Outcome {
        std::optional<fs::path> installed;
        std::string id;
    };
    // Collects completions; waits up to 5 s for n of them.
    std::mutex m;
    std::condition_variable cv;
    // Filled in order of completion, which in a batch need not be the order of the request, so
    // tests with different results look at the id.
    std::vector<Outcome> outcomes;
    // Appends and notifies under the same lock that waitFor holds while it tests its condition, so
    // no wake-up is lost.
    OnDemandResourceManager::CompletionHandler collector() {
        return [this](const std::optional<fs::path>& p, const OnDemandResource& r) {
            std::lock_guard lock(m);
            outcomes.push_back({p, r.id});
            cv.notify_all();
        };
    }
    // Counts all outcomes since the fixture was made, so a second request waits for 2. Outcomes
    // that came in earlier satisfy the condition at once; false means the time ran out.
    bool waitFor(std::size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 5s, [&] { return outcomes.size() >= n; });
    }
};

} // namespace

TEST(OnDemandDownload, PlainFileIsDownloadedInstalledAndRecorded) {
    DownloadFixture f;
    f.serve("/Quillo/model.bin", "weights");
    // The declared size of 7 is the length of "weights".
    auto r = res("model", f.server.url("/Quillo/model.bin"), "1.0.0", 7, true);
    f.manager->declareResources({r});
    std::vector<double> fractions;
    std::mutex pm;
    f.manager->requestResource(
        "model",
        [&](double x) {
            // Progress may be reported from another thread, hence the lock around the vector.
            std::lock_guard lock(pm);
            fractions.push_back(x);
        },
        f.collector());
    ASSERT_TRUE(f.waitFor(1));
    ASSERT_TRUE(f.outcomes[0].installed);
    EXPECT_EQ(*f.outcomes[0].installed, f.t.path / "R/model.bin");
    EXPECT_EQ(readFile(f.t.path / "R/model.bin"), "weights");
    // Empty because the install also recorded version 1.0.0; an installed but unrecorded file
    // would still be listed.
    EXPECT_TRUE(f.manager->outOfDateResources().all.empty());
    EXPECT_FALSE(f.manager->isFetching("model"));
    // The download is staged in .incoming and must not leave its file there after installing.
    EXPECT_FALSE(fs::exists(f.t.path / "R/.incoming/model.bin"));

    // Asked again: the HEAD check finds the copy current, no GET.
    f.manager->requestResource("model", nullptr, f.collector());
    ASSERT_TRUE(f.waitFor(2));
    EXPECT_EQ(f.outcomes[1].installed, f.t.path / "R/model.bin");
    auto requests = f.server.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /Quillo/model.bin"), 1);
    EXPECT_EQ(requests.back(), "HEAD /Quillo/model.bin");

    try {
        // A single request for an undeclared id throws, while a batch quietly drops such an id.
        f.manager->requestResource("nope", nullptr, nullptr);
        FAIL();
    } catch (const OnDemandResourceError& e) {
        EXPECT_EQ(e.code(), OnDemandResourceError::Code::unknownRessource);
    }
}

// Each resource breaks one rule: "sized" has no tag and declares 999 bytes for a body of 7,
// whereas "tagged" has the right size and a tag that isn't the body's MD5.
TEST(OnDemandDownload, SizeOrDigestMismatchIsRefusedAndOldCopyKept) {
    DownloadFixture f;
    writeFile(f.t.path / "R/sized.bin", "old");
    f.serve("/sized.bin", "weights", false);
    {
        std::lock_guard lock(f.served.mutex);
        f.served.replies["/tagged.bin"] = {
            200, "weights", 0, false, {{"ETag", "\"00000000000000000000000000000000\""}}};
    }
    f.manager->declareResources({res("sized", f.server.url("/sized.bin"), "1.0.0", 999),
                                 res("tagged", f.server.url("/tagged.bin"), "1.0.0", 7)});
    f.manager->requestResources({"sized", "tagged"}, nullptr, f.collector());
    ASSERT_TRUE(f.waitFor(2));
    for (const auto& o : f.outcomes)
        EXPECT_FALSE(o.installed) << o.id;
    // The checks run before the installed file is replaced, so a refused download leaves the old
    // content untouched.
    EXPECT_EQ(readFile(f.t.path / "R/sized.bin"), "old");
    EXPECT_FALSE(fs::exists(f.t.path / "R/tagged.bin"));
}

TEST(OnDemandDownload, ArchiveIsUnpackedAndOnlyTheExpectedItemsPlaced) {
    DownloadFixture f;
    auto archive = f.t.path / "src.zip";
    writeArchive(archive, "zip",
                 {{"parakeet", "", Member::dir},
                  {"parakeet/model.onnx", "m"},
                  {"__MACOSX/", "", Member::dir},
                  {"__MACOSX/junk", "j"},
                  {".hidden", "h"}});
    // The same bytes are served under two names. The item to install is named after the file
    // without ".zip", so parakeet.zip finds its folder, while wrong.zip looks for "wrong" and
    // fails.
    f.serve("/parakeet.zip", readFile(archive));
    f.serve("/wrong.zip", readFile(archive));
    fs::create_directories(f.t.path / "R/parakeet");
    // Left over from an earlier install. The folder is replaced as a whole and not merged, so this
    // file has to be gone afterwards.
    writeFile(f.t.path / "R/parakeet/old.onnx", "old");
    f.manager->declareResources(
        {res("p", f.server.url("/parakeet.zip")), res("w", f.server.url("/wrong.zip"))});
    f.manager->requestResources({"p", "w"}, nullptr, f.collector());
    ASSERT_TRUE(f.waitFor(2));
    for (const auto& o : f.outcomes) {
        if (o.id == "p") {
            EXPECT_EQ(o.installed, f.t.path / "R/parakeet");
        } else {
            EXPECT_FALSE(o.installed); // holds no "wrong" item
        }
    }
    EXPECT_EQ(readFile(f.t.path / "R/parakeet/model.onnx"), "m");
    EXPECT_FALSE(fs::exists(f.t.path / "R/parakeet/old.onnx"));
    EXPECT_FALSE(fs::exists(f.t.path / "R/__MACOSX"));
    EXPECT_FALSE(fs::exists(f.t.path / "R/.hidden"));
    EXPECT_FALSE(fs::exists(f.t.path / "R/parakeet.zip"));
    // Neither the successful nor the failed install may leave anything in the staging folder; what
    // remains is reported by its path.
    for (const auto& e : fs::directory_iterator(f.t.path / "R/.incoming"))
        ADD_FAILURE() << e.path();
}

// Cancelling must not swallow the completion: a caller who waits for it would otherwise hang. The
// handler is expected to run without a path.
TEST(OnDemandDownload, CancelledSingleRequestStillCompletes) {
    DownloadFixture f;
    // Unroutable answer: the server never gets the chance, the request is cancelled first.
    f.manager->declareResources({res("slow", "http://127.0.0.1:9/slow.bin")});
    std::promise<void> done;
    bool called = false;
    f.manager->requestResource("slow", nullptr,
                               [&](const std::optional<fs::path>& p, const OnDemandResource&) {
                                   // Written before set_value, so once the future is ready the
                                   // test reads the finished value.
                                   called = !p;
                                   done.set_value();
                               });
    f.manager->cancelAllRequests();
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(called);
    EXPECT_FALSE(f.manager->hasRunningTasks());
}

TEST(OnDemandDownload, BatchRequestsRetryWithBackOffOnTheClock) {
    DownloadFixture f;
    f.serve("/r.bin", "data");
    {
        std::lock_guard lock(f.served.mutex);
        f.served.failFirst = {503, 503};
    }
    f.manager->declareResources({res("r", f.server.url("/r.bin"))});
    // The repeated id and the undeclared one fall away, which leaves one transfer and one outcome.
    f.manager->requestResources({"r", "r", "unknown"}, nullptr, f.collector());
    // Each retry waits on the manual clock: 1 s, then 2 s.
    for (int i = 0; i < 400 && f.outcomes.empty(); ++i) {
        // The short real sleep gives the network threads time to reach their next wait; moving the
        // clock before a retry is scheduled would not bring that retry forward.
        std::this_thread::sleep_for(5ms);
        f.clock->advance(500ms);
    }
    ASSERT_TRUE(f.waitFor(1));
    EXPECT_EQ(f.outcomes[0].installed, f.t.path / "R/r.bin");
    // Two answers of 503 and the real one; the repeated "r" adds no request of its own.
    EXPECT_EQ(f.server.requests().size(), 3u);
}

// Unlike a batch, a single request ends with its first 503. The real reply stays ready, so a retry
// would show up as an installed file and a second request.
TEST(OnDemandDownload, SingleRequestIsNotRetried) {
    DownloadFixture f;
    f.serve("/r.bin", "data");
    {
        std::lock_guard lock(f.served.mutex);
        f.served.failFirst = {503};
    }
    f.manager->declareResources({res("r", f.server.url("/r.bin"))});
    f.manager->requestResource("r", nullptr, f.collector());
    ASSERT_TRUE(f.waitFor(1));
    EXPECT_FALSE(f.outcomes[0].installed);
    EXPECT_EQ(f.server.requests().size(), 1u);
}

// With the undeclared id dropped nothing is left to fetch, and neither callback may run, the
// completion included. The progress object is still replaced by a new one with 100 units, so a
// caller has to fetch it again after each batch.
TEST(OnDemandDownload, EmptyBatchReplacesProgressAndStartsNothing) {
    DownloadFixture f;
    auto before = f.manager->progress();
    f.manager->requestResources(
        {"unknown"}, [](double) { ADD_FAILURE(); }, [](auto&, auto&) { ADD_FAILURE(); });
    EXPECT_NE(f.manager->progress(), before);
    EXPECT_EQ(f.manager->progress()->totalUnitCount(), 100);
    EXPECT_FALSE(f.manager->hasRunningTasks());
}

TEST(URLSessionTransport, MalformedURLsFailAtOnceWithoutATransfer) {
    TempFolder t;
    Platform::URLSession session{Platform::URLSessionConfiguration{t.path / "downloads"}};
    auto transport = URLSessionTransport::make(session);
    // Both entry points, head and download, have to treat the bad URL alike.
    for (const bool download : {false, true}) {
        std::optional<OnDemandTransportError> failure;
        // Plain locals are enough here, because the completion is expected to run before the call
        // returns.
        int calls = 0;
        auto completion = [&](const std::optional<OnDemandHTTPResponse>& response,
                              const std::optional<OnDemandTransportError>& error) {
            ++calls;
            EXPECT_FALSE(response);
            failure = error;
        };
        auto request =
            download ? transport->download("no url at all", t.path / "out", std::nullopt, nullptr, completion)
                     : transport->head("no url at all", std::nullopt, completion);
        // A request object comes back even though the failure has already been reported, so the
        // caller has a handle either way.
        EXPECT_TRUE(request);
        ASSERT_EQ(calls, 1) << "before the call returned";
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, OnDemandTransportError::Kind::transport);
        EXPECT_EQ(failure->description, "bad URL no url at all");
        EXPECT_FALSE(fs::exists(t.path / "out"));
    }
}
