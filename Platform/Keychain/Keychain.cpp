#include "Platform/Keychain/Keychain.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "Platform/Folders/Folders.h"

namespace Platform {
namespace fs = std::filesystem;
namespace {

constexpr char kMagic[4] = {'Q', 'K', 'C', '1'};
constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_secretbox_NONCEBYTES;

[[noreturn]] void fail(KeychainError::Code code, const std::string& what, int error = 0) {
    throw KeychainError(code, what + (error ? std::string(": ") + std::strerror(error) : std::string()));
}

void initialiseSodium() {
    if (::sodium_init() < 0)
        fail(KeychainError::Code::unreadable, "The cryptography library cannot start");
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::optional<Data> readWhole(const fs::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(KeychainError::Code::unreadable, "Cannot open " + file.string(), errno);
    }
    Data bytes;
    std::uint8_t buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(KeychainError::Code::unreadable, "Cannot read " + file.string(), errno);
        if (n == 0)
            return bytes;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

void ensurePrivateFolder(const fs::path& folder) {
    try {
        Platform::makePrivateFolder(folder);
    } catch (const FoldersError& error) {
        fail(KeychainError::Code::writeFailed, error.what());
    }
}

// Writes `bytes` to a fresh 0600 file beside `destination`, synced, and
// answers its path.
fs::path writeTemporary(const fs::path& destination, const Data& bytes) {
    std::string pattern = destination.string() + ".XXXXXX";
    FileDescriptor fd(::mkstemp(pattern.data()));
    if (fd.get() < 0)
        fail(KeychainError::Code::writeFailed, "Cannot write beside " + destination.string(), errno);
    ::fchmod(fd.get(), 0600);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int error = errno;
            ::unlink(pattern.c_str());
            fail(KeychainError::Code::writeFailed, "Cannot write " + pattern, error);
        }
        done += std::size_t(n);
    }
    if (::fsync(fd.get()) != 0) {
        int error = errno;
        ::unlink(pattern.c_str());
        fail(KeychainError::Code::writeFailed, "Cannot write " + pattern, error);
    }
    return pattern;
}

// The key, made once: written aside and linked into place, so that a reader
// never sees a half-written key and two makers cannot both win.
Data loadOrMakeKey(const fs::path& keyFile) {
    if (auto key = readWhole(keyFile))
        return *key;
    ensurePrivateFolder(keyFile.parent_path());
    Data key(kKeySize);
    ::crypto_secretbox_keygen(key.data());
    auto temporary = writeTemporary(keyFile, key);
    int linked = ::link(temporary.c_str(), keyFile.c_str());
    int error = errno;
    ::unlink(temporary.c_str());
    ::sodium_memzero(key.data(), key.size());
    if (linked != 0 && error != EEXIST)
        fail(KeychainError::Code::writeFailed, "Cannot write " + keyFile.string(), error);
    return *readWhole(keyFile);
}

// Holds an flock on the key file while the credentials are read or replaced.
class KeyLock {
public:
    KeyLock(const fs::path& keyFile, int operation) : fd_(::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_.get() >= 0)
            while (::flock(fd_.get(), operation) != 0 && errno == EINTR) {
            }
    }

private:
    FileDescriptor fd_;
};

nlohmann::json open(const Data& sealed, const Data& key, const fs::path& file) {
    if (key.size() != kKeySize)
        fail(KeychainError::Code::unreadable, "The key file of " + file.string() + " is damaged");
    if (sealed.size() < sizeof kMagic + kNonceSize + crypto_secretbox_MACBYTES ||
        std::memcmp(sealed.data(), kMagic, sizeof kMagic) != 0)
        fail(KeychainError::Code::unreadable, "The credentials file " + file.string() + " is damaged");
    const std::uint8_t* nonce = sealed.data() + sizeof kMagic;
    const std::uint8_t* box = nonce + kNonceSize;
    const std::size_t boxSize = sealed.size() - sizeof kMagic - kNonceSize;
    std::string plain(boxSize - crypto_secretbox_MACBYTES, '\0');
    if (::crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, boxSize, nonce,
                                     key.data()) != 0)
        fail(KeychainError::Code::unreadable,
             "The credentials file " + file.string() + " does not open with its key");
    auto items = nlohmann::json::parse(plain, nullptr, false);
    ::sodium_memzero(plain.data(), plain.size());
    if (!items.is_object())
        fail(KeychainError::Code::unreadable, "The credentials file " + file.string() + " is damaged");
    return items;
}

Data seal(const nlohmann::json& items, const Data& key) {
    std::string plain = items.dump();
    Data sealed(sizeof kMagic + kNonceSize + crypto_secretbox_MACBYTES + plain.size());
    std::memcpy(sealed.data(), kMagic, sizeof kMagic);
    std::uint8_t* nonce = sealed.data() + sizeof kMagic;
    ::randombytes_buf(nonce, kNonceSize);
    ::crypto_secretbox_easy(nonce + kNonceSize, reinterpret_cast<const unsigned char*>(plain.data()),
                            plain.size(), nonce, key.data());
    ::sodium_memzero(plain.data(), plain.size());
    return sealed;
}

nlohmann::json readItems(const Keychain::Location& location) {
    auto sealed = readWhole(location.credentialsFile);
    if (!sealed)
        return nlohmann::json::object();
    auto key = readWhole(location.keyFile);
    if (!key)
        fail(KeychainError::Code::keyUnavailable,
             "The key file " + location.keyFile.string() + " is missing");
    return open(*sealed, *key, location.credentialsFile);
}

void writeItems(const Keychain::Location& location, const nlohmann::json& items, const Data& key) {
    auto temporary = writeTemporary(location.credentialsFile, seal(items, key));
    if (::rename(temporary.c_str(), location.credentialsFile.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail(KeychainError::Code::writeFailed, "Cannot write " + location.credentialsFile.string(), error);
    }
}

template <typename Change> void changeItems(const Keychain::Location& location, Change change) {
    initialiseSodium();
    const auto key = loadOrMakeKey(location.keyFile);
    ensurePrivateFolder(location.credentialsFile.parent_path());
    KeyLock lock(location.keyFile, LOCK_EX);
    auto items = readItems(location);
    if (change(items))
        writeItems(location, items, key);
}

} // namespace

Keychain::Location Keychain::defaultLocation() {
    auto data = BaseFolders().dataHome();
    if (!data)
        throw FoldersError(FoldersError::Code::noHomeFolder, "No data folder is known for this user");
    auto folder = *data / "quillo" / "Keychain";
    return {folder / "credentials", folder / "credentials.key"};
}

Keychain::Keychain(std::string service) : Keychain(std::move(service), defaultLocation()) {}

Keychain::Keychain(std::string service, Location location)
    : service_(std::move(service)), location_(std::move(location)) {}

std::optional<Data> Keychain::data(const std::string& account) const {
    initialiseSodium();
    KeyLock lock(location_.keyFile, LOCK_SH);
    auto items = readItems(location_);
    auto service = items.find(service_);
    if (service == items.end() || !service->is_object())
        return std::nullopt;
    auto item = service->find(account);
    if (item == service->end() || !item->is_string())
        return std::nullopt;
    try {
        return base64Decoded(item->get<std::string>());
    } catch (const QuilloError&) {
        fail(KeychainError::Code::unreadable, "The item " + account + " of " + service_ + " is damaged");
    }
}

std::optional<std::string> Keychain::string(const std::string& account) const {
    auto bytes = data(account);
    if (!bytes)
        return std::nullopt;
    return stringFromData(*bytes);
}

void Keychain::set(const Data& value, const std::string& account) const {
    changeItems(location_, [&](nlohmann::json& items) {
        auto& service = items[service_];
        if (!service.is_object())
            service = nlohmann::json::object();
        service[account] = base64Encoded(value);
        return true;
    });
}

void Keychain::set(const std::string& value, const std::string& account) const {
    set(dataFromString(value), account);
}

void Keychain::remove(const std::string& account) const {
    changeItems(location_, [&](nlohmann::json& items) {
        auto service = items.find(service_);
        if (service == items.end() || !service->is_object() || !service->contains(account))
            return false;
        service->erase(account);
        if (service->empty())
            items.erase(service);
        return true;
    });
}

} // namespace Platform
