/*
 * Exercises folder packing, file encryption and the on-disk model cache against real files in a
 * scratch folder. Small helpers build the keys, text files and tar archives, and turn a thrown
 * error into its code so that tests can compare codes directly. The cache tests share a fixture
 * that packs a folder and encrypts the archive; they then load that sealed file through the cache,
 * damage or clear the unpacked copy, and watch the extraction count and the folders left on disk.
 */
#include <archive.h>
#include <archive_entry.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "Core/ModelArchives/MLModelArchiveHelper.h"
#include "ImageTestSupport.h"

using namespace Core;
namespace fs = std::filesystem;
using Code = EncryptedArchiveHelper::Error::Code;

namespace {

// Counts up from the seed, so different seeds give different keys: key(1) starts 1, 2, 3 and
// key(2) starts 2, 3, 4.
SymmetricKey key(std::uint8_t seed) {
    SymmetricKey k{};
    for (std::size_t i = 0; i < k.size(); ++i)
        k[i] = std::uint8_t(seed + i);
    return k;
}

void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the function returns. An output stream does not create folders, hence the call above.
    std::ofstream(p) << text;
}

// Runs f and returns the code of the error it throws. If f returns normally the test is marked as
// failed, and the code returned then is just a filler. Exceptions of other types pass through to
// the test.
template <typename F> Code codeOf(F&& f) {
    try {
        f();
    } catch (const EncryptedArchiveHelper::Error& e) {
        return e.code();
    }
    ADD_FAILURE() << "no error";
    return Code::zeroDataSize;
}

// A tar archive with one member of the given name (for hostile archives).
void writeTarWith(const fs::path& path, const std::string& member, bool symlink = false) {
    struct archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, path.c_str());
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, member.c_str());
    if (symlink) {
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, "/etc/passwd");
    } else {
        archive_entry_set_filetype(e, AE_IFREG);
        // The size goes into the header, which is written before the data, so it must match the
        // three bytes written below.
        archive_entry_set_size(e, 3);
    }
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    if (!symlink)
        archive_write_data(a, "bad", 3);
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
}

} // namespace

TEST(EncryptedArchiveHelper, PacksAndUnpacksFolders) {
    ImageTest::Folder f;
    writeText(f / "Model/weights.bin", "0123456789");
    writeText(f / "Model/sub/config.json", "{}");
    auto sibling = EncryptedArchiveHelper::archive(f / "Model");
    // Without a destination the archive lands next to the source folder, named after it. With one,
    // as below, the missing folders y/out are created as well.
    EXPECT_EQ(sibling, f / "Model.aar");
    auto inFolder = EncryptedArchiveHelper::archive(f / "Model", f / "y/out");
    EXPECT_EQ(inFolder, f / "y/out/Model.aar");
    EncryptedArchiveHelper::unarchive(inFolder, f / "a/b/c");
    // Members are stored relative to the packed folder, so config.json comes out under a/b/c/sub
    // with no Model level in between.
    std::ifstream in(f / "a/b/c/sub/config.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "{}");
    EXPECT_EQ(fs::file_size(f / "a/b/c/weights.bin"), 10u);
    writeText(f / "plain.txt", "x");
    EXPECT_EQ(codeOf([&] { EncryptedArchiveHelper::archive(f / "plain.txt"); }), Code::targetIsNotAFolder);
    EXPECT_EQ(codeOf([&] { EncryptedArchiveHelper::archive(f / "missing"); }), Code::noSuchFileOrFolder);
    // Written out instead of using codeOf because the reason text is checked too.
    try {
        EncryptedArchiveHelper::unarchive(f / "missing.aar", f / "out");
        FAIL();
    } catch (const EncryptedArchiveHelper::Error& e) {
        EXPECT_EQ(e.code(), Code::failedToReadAnArchive);
        EXPECT_EQ(e.reason(), "Failed to create the reading stream");
    }
}

TEST(EncryptedArchiveHelper, RefusesMembersThatLeaveTheFolder) {
    ImageTest::Folder f;
    // Three ways to reach outside the destination: climbing with "..", an absolute path, and a
    // symbolic link.
    for (auto [member, link] :
         {std::pair{std::string("../escape.txt"), false}, {"/tmp/abs.txt", false}, {"link", true}}) {
        auto tar = f / "hostile.tar";
        writeTarWith(tar, member, link);
        EXPECT_EQ(codeOf([&] { EncryptedArchiveHelper::unarchive(tar, f / "dest"); }),
                  Code::failedToExtractAnArchive)
            << member;
    }
    // Seen from dest, "../escape.txt" would land exactly here, one level up.
    EXPECT_FALSE(fs::exists(f / "escape.txt"));
    EXPECT_FALSE(fs::exists(f / "dest" / "link"));
}

TEST(EncryptedArchiveHelper, SealsAndOpensFiles) {
    ImageTest::Folder f;
    writeText(f / "empty", "");
    EncryptedArchiveHelper::encryptFile(f / "empty", f / "empty.encrypted", key(1));
    // Sealing an empty file gives 28 bytes, so that much is added even when there is no content.
    EXPECT_EQ(fs::file_size(f / "empty.encrypted"), 28u);
    EncryptedArchiveHelper::decryptFile(f / "empty.encrypted", f / "empty.decrypted", key(1));
    EXPECT_EQ(fs::file_size(f / "empty.decrypted"), 0u);
    struct stat st {};
    ::stat((f / "empty.decrypted").c_str(), &st);
    // The mask keeps the group and other bits, so zero means that nobody but the owner has access:
    // 0600 passes, 0644 would leave 044.
    EXPECT_EQ(st.st_mode & 0077, 0u);

    Platform::Data plain{1, 2, 3};
    auto a = EncryptedArchiveHelper::seal(plain, key(1)), b = EncryptedArchiveHelper::seal(plain, key(1));
    // The same bytes under the same key seal differently each time, so sealed data cannot be
    // compared to find out whether the contents match.
    EXPECT_NE(a, b);
    EXPECT_EQ(EncryptedArchiveHelper::open(b, key(1)), plain);
    EXPECT_EQ(codeOf([&] { EncryptedArchiveHelper::decryptFile(f / "empty.encrypted", f / "x", key(2)); }),
              Code::failedToDecrypt);
    // One byte shorter than a sealed empty file, so this cannot be complete sealed data. It must
    // be refused with the same code as a wrong key.
    EXPECT_EQ(codeOf([&] { EncryptedArchiveHelper::open(Platform::Data(27, 0), key(1)); }),
              Code::failedToDecrypt);
    EXPECT_EQ(codeOf([&] { EncryptedArchiveHelper::decryptFile(f / "none", f / "x", key(1)); }),
              Code::noSuchFileOrFolder);
}

// Leaves an encrypted archive of src/Net in sealed before each test. It is sealed with key(9), so
// loads that should succeed must pass that key.
class ModelCacheTest : public ::testing::Test {
protected:
    ImageTest::Folder f;
    fs::path sealed;
    void SetUp() override {
        writeText(f / "src/Net/model.bin", "weights");
        auto archive = EncryptedArchiveHelper::archive(f / "src/Net", f / "build");
        sealed = f / "res/Net.encrypted";
        fs::create_directories(sealed.parent_path());
        EncryptedArchiveHelper::encryptFile(archive, sealed, key(9));
    }
};

TEST_F(ModelCacheTest, UnpacksOnceAndRevalidates) {
    MLModelArchiveHelper cache(f / "cache/.swap");
    auto url = cache.withLoad([&] { return cache.modelUrlFromArchive(sealed, "Net", key(9)); });
    EXPECT_TRUE(fs::exists(url / "model.bin"));
    struct stat st {};
    ::stat((f / "cache/.swap").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The second load returns the same folder without unpacking, which is why the count stays at
    // 1.
    EXPECT_EQ(cache.modelUrlFromArchive(sealed, "Net", key(9)), url);
    EXPECT_EQ(cache.extractions(), 1u);
    // A damaged file of the unpacked model makes the next load unpack again into the same place.
    std::ofstream(url / "model.bin") << "w";
    // The file went from the seven bytes of "weights" to one, so it differs in size as well as in
    // content.
    EXPECT_EQ(cache.modelUrlFromArchive(sealed, "Net", key(9)), url);
    EXPECT_EQ(cache.extractions(), 2u);
    // A leftover staging folder is cleaned up even when the load fails.
    fs::create_directories(url.parent_path().parent_path() / ".staging-OLD");
    fs::remove(url / "model.bin");
    // With model.bin gone the unpacked copy is incomplete, so the load has to go back to the
    // sealed file, where key(1) does not fit.
    EXPECT_THROW(cache.modelUrlFromArchive(sealed, "Net", key(1)), EncryptedArchiveHelper::Error);
    EXPECT_FALSE(fs::exists(url.parent_path().parent_path() / ".staging-OLD"));
    EXPECT_EQ(cache.modelUrlFromArchive(sealed, "Net", key(9)), url);
    EXPECT_TRUE(fs::exists(url / "model.bin"));
    EXPECT_THROW(cache.modelUrlFromArchive(f / "res/none.encrypted", "Net", key(9)),
                 EncryptedArchiveHelper::Error);
}

TEST_F(ModelCacheTest, ClearingWaitsForLoads) {
    MLModelArchiveHelper cache(f / "cache/.swap");
    (void)cache.modelUrlFromArchive(sealed, "Net", key(9));
    // The two promises fix the order of events: started tells that the load is inside withLoad,
    // and release keeps it there.
    std::promise<void> release;
    std::promise<void> started;
    std::thread load([&] {
        cache.withLoad([&] {
            started.set_value();
            release.get_future().wait();
            return 0;
        });
    });
    started.get_future().wait();
    // With no time to wait and a load in progress, clearing gives up and leaves the folder alone.
    EXPECT_FALSE(cache.clearTemporaryFiles(0));
    EXPECT_TRUE(fs::exists(f / "cache/.swap"));
    auto clearing = std::async(std::launch::async, [&] { return cache.clearTemporaryFiles(30); });
    // The load must be released before clearing.get(), because clearing waits for the load and
    // this thread would otherwise wait for both.
    release.set_value();
    EXPECT_TRUE(clearing.get());
    load.join();
    EXPECT_FALSE(fs::exists(f / "cache/.swap"));
}

TEST(ModelCache, VisionCacheIsClearedOnlyWhenPresent) {
    ImageTest::Folder f;
    // Nothing exists yet, so this call has to return without an error.
    clearAppleVisionModelCache(f.path());
    fs::create_directories(f / "io.tavik.Quillo/com.apple.e5rt.e5bundlecache/x");
    clearAppleVisionModelCache(f.path());
    EXPECT_FALSE(fs::exists(f / "io.tavik.Quillo/com.apple.e5rt.e5bundlecache"));
}
