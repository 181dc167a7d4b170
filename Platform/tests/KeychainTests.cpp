#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "Platform/Keychain/Keychain.h"
#include "tests/support/TempDir.h"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

struct Store {
    QuilloTest::TempDir dir{"quillo-keychain"};
    Keychain::Location location{dir / "data/Keychain/credentials", dir / "data/Keychain/credentials.key"};
    Keychain keychain(const std::string& service = "io.tavik.Quillo") const {
        return Keychain(service, location);
    }
};

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

template <typename Code> void expectCode(Code code, const std::function<void()>& action) {
    try {
        action();
        ADD_FAILURE() << "no KeychainError";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.code(), code) << error.what();
    }
}

} // namespace

TEST(KeychainTests, ItemsAreStoredReplacedAndRemovedPerServiceAndAccount) {
    Store store;
    auto quillo = store.keychain();
    auto other = store.keychain("io.tavik.Other");

    EXPECT_FALSE(quillo.string("tavikBackendCredential"));
    quillo.set(std::string(R"({"ironSession":"one"})"), "tavikBackendCredential");
    other.set(Data{0, 1, 2, 255}, "tavikBackendCredential");
    quillo.set(std::string(R"({"ironSession":"two"})"), "tavikBackendCredential");
    quillo.set(std::string("PEM"), "privateKey");

    EXPECT_EQ(quillo.string("tavikBackendCredential"), R"({"ironSession":"two"})");
    EXPECT_EQ(other.data("tavikBackendCredential"), (Data{0, 1, 2, 255}));
    EXPECT_EQ(Keychain("io.tavik.Quillo", store.location).string("privateKey"), "PEM");

    quillo.remove("tavikBackendCredential");
    quillo.remove("tavikBackendCredential");
    quillo.remove("neverStored");
    EXPECT_FALSE(quillo.string("tavikBackendCredential"));
    EXPECT_EQ(quillo.string("privateKey"), "PEM");
    EXPECT_EQ(other.data("tavikBackendCredential"), (Data{0, 1, 2, 255}));
}

TEST(KeychainTests, SecretsAreSealedInPrivateFiles) {
    Store store;
    store.keychain().set(std::string("very-secret-session-token"), "account-name");

    const auto sealed = bytesOf(store.location.credentialsFile);
    EXPECT_EQ(sealed.find("very-secret-session-token"), std::string::npos);
    EXPECT_EQ(sealed.find("account-name"), std::string::npos);
    EXPECT_EQ(sealed.find(std::string("dmVyeS1zZWNyZXQ")), std::string::npos); // nor its base64
    EXPECT_EQ(bytesOf(store.location.keyFile).size(), 32u);
    EXPECT_EQ(modeOf(store.location.credentialsFile), 0600u);
    EXPECT_EQ(modeOf(store.location.keyFile), 0600u);
    EXPECT_EQ(modeOf(store.location.keyFile.parent_path()), 0700u);
    for (const auto& entry : fs::directory_iterator(store.location.keyFile.parent_path()))
        EXPECT_TRUE(entry.path() == store.location.credentialsFile || entry.path() == store.location.keyFile)
            << "left behind: " << entry.path();
}

TEST(KeychainTests, DamagedOrUnkeyedFilesAreTypedErrorsAndNeverReadAsEmpty) {
    Store store;
    auto keychain = store.keychain();
    keychain.set(std::string("secret"), "a");
    const auto good = bytesOf(store.location.credentialsFile);
    const auto key = bytesOf(store.location.keyFile);

    auto flipped = good;
    flipped.back() = char(flipped.back() ^ 1);
    std::ofstream(store.location.credentialsFile, std::ios::binary | std::ios::trunc) << flipped;
    expectCode(KeychainError::Code::unreadable, [&] { keychain.string("a"); });
    expectCode(KeychainError::Code::unreadable, [&] { keychain.set(std::string("x"), "b"); });
    EXPECT_EQ(bytesOf(store.location.credentialsFile), flipped)
        << "a failed change must not replace the file";

    std::ofstream(store.location.credentialsFile, std::ios::binary | std::ios::trunc) << "QKC1";
    expectCode(KeychainError::Code::unreadable, [&] { keychain.string("a"); });

    std::ofstream(store.location.credentialsFile, std::ios::binary | std::ios::trunc) << good;
    fs::remove(store.location.keyFile);
    expectCode(KeychainError::Code::keyUnavailable, [&] { keychain.string("a"); });

    std::ofstream(store.location.keyFile, std::ios::binary | std::ios::trunc) << std::string(32, 'k');
    expectCode(KeychainError::Code::unreadable, [&] { keychain.string("a"); });

    std::ofstream(store.location.keyFile, std::ios::binary | std::ios::trunc) << key;
    EXPECT_EQ(keychain.string("a"), "secret");
}

TEST(KeychainTests, ConcurrentWritersKeepEveryItem) {
    Store store;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            auto keychain = store.keychain();
            for (int i = 0; i < 10; ++i)
                keychain.set(std::to_string(t * 100 + i),
                             "item-" + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& w : writers)
        w.join();
    auto keychain = store.keychain();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(keychain.string("item-" + std::to_string(t) + "-" + std::to_string(i)),
                      std::to_string(t * 100 + i));
}
