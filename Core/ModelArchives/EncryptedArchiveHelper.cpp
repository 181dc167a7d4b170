/*
 * Packs a folder into a zstd-compressed tar archive, unpacks archives into a folder, and encrypts
 * or decrypts whole files with ChaCha20-Poly1305. archive and unarchive work on paths through
 * libarchive and take no key. encryptFile and decryptFile load a whole file into memory, pass it
 * through seal or open, and store the result with FileBytes::write. The two halves meet only
 * through files on disk, so an encrypted archive takes archive followed by encryptFile, and
 * decryptFile followed by unarchive to get the folder back.
 */
#include "Core/ModelArchives/EncryptedArchiveHelper.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {
namespace fs = std::filesystem;
using Code = EncryptedArchiveHelper::Error::Code;

namespace {

// These names become the start of the exception text, so changing one changes what callers see in
// messages and logs.
const char* codeName(Code code) {
    switch (code) {
    case Code::failedToCreateAnArchive:
        return "failedToCreateAnArchive";
    case Code::failedToReadAnArchive:
        return "failedToReadAnArchive";
    case Code::failedToExtractAnArchive:
        return "failedToExtractAnArchive";
    case Code::failedToDecrypt:
        return "failedToDecrypt";
    case Code::unableToCreateDecodeStream:
        return "unableToCreateDecodeStream";
    case Code::unableToGetHeaderField:
        return "unableToGetHeaderField";
    case Code::zeroDataSize:
        return "zeroDataSize";
    case Code::unableToCreateFileStream:
        return "unableToCreateFileStream";
    case Code::unableToCreateEncryptionStream:
        return "unableToCreateEncryptionStream";
    case Code::unableToCreateDecryptionContext:
        return "unableToCreateDecryptionContext";
    case Code::noSuchFileOrFolder:
        return "noSuchFileOrFolder";
    case Code::targetIsNotAFolder:
        return "targetIsNotAFolder";
    }
    return "unknown";
}

void ensureSodium() {
    // The function-local static runs sodium_init once, even with several threads arriving
    // together. seal and open call this first because libsodium must be initialised before its
    // other functions are used.
    static const int ready = sodium_init();
    (void)ready;
}

// An entry path that stays inside the extraction folder.
bool isSafeMemberPath(const std::string& path) {
    // An absolute path is refused, and an empty one names nothing to create.
    if (path.empty() || path[0] == '/')
        return false;
    // The comparison is made per path component, so "a/../b" is refused although it would resolve
    // inside the folder, while a file called "a..b" is accepted.
    for (const auto& part : fs::path(path)) {
        if (part == "..")
            return false;
    }
    return true;
}

} // namespace

// The message is the code name, followed by the reason if there is one, as in "failedToDecrypt:
// authenticationFailure". The base class is initialised first, so reason is still intact there and
// is moved into reason_ only afterwards.
EncryptedArchiveHelper::Error::Error(Code code, std::string reason)
    : QuilloError(reason.empty() ? codeName(code) : std::string(codeName(code)) + ": " + reason), code_(code),
      reason_(std::move(reason)) {}

namespace FileBytes {

Platform::Data read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Opening a stream need not set errno, so ENOENT stands in when it is zero.
    if (!in)
        throw std::system_error(errno ? errno : ENOENT, std::generic_category(),
                                "Cannot read " + path.string());
    Platform::Data bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad())
        throw std::system_error(EIO, std::generic_category(), "Cannot read " + path.string());
    return bytes;
}

// Writes to a hidden temporary file and renames it over the target, so readers see either the old
// content or the complete new one. The temporary file sits in the target's own folder because
// rename cannot cross file systems. For "out/a.bin" it is "out/.a.bin." plus six generated
// characters.
void write(const fs::path& path, const Platform::Data& bytes, unsigned mode) {
    auto folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::string hidden = ".";
    hidden += path.filename().string();
    hidden += ".XXXXXX";
    std::string pattern = (folder / hidden).string();
    // mkstemp replaces the X characters in place, so from here on pattern holds the real name that
    // the clean-up and the rename need. It creates the file for the owner only, which is why mode
    // is applied separately.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot write " + path.string());
    ::fchmod(fd, mode);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may accept fewer bytes than asked, so the loop continues from done until the
        // whole buffer is out.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // errno is saved first because close and unlink may overwrite it.
            int e = errno;
            ::close(fd);
            ::unlink(pattern.c_str());
            throw std::system_error(e, std::generic_category(), "Cannot write " + path.string());
        }
        done += std::size_t(n);
    }
    // A failed close can report a delayed write error, so the rename is attempted only after close
    // succeeds.
    if (::close(fd) != 0 || ::rename(pattern.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(pattern.c_str());
        throw std::system_error(e, std::generic_category(), "Cannot write " + path.string());
    }
}

} // namespace FileBytes

// The result is laid out as nonce, ciphertext, tag, which is the layout open expects. With a
// 12-byte nonce and a 16-byte tag, 100 plain bytes become 128.
Platform::Data EncryptedArchiveHelper::seal(const Platform::Data& plain, const SymmetricKey& key) {
    ensureSodium();
    constexpr std::size_t nonceBytes = crypto_aead_chacha20poly1305_ietf_NPUBBYTES;
    Platform::Data out(nonceBytes + plain.size() + crypto_aead_chacha20poly1305_ietf_ABYTES);
    // A nonce must not repeat under the same key, so each call draws a new one; sealing the same
    // data twice therefore gives different bytes.
    randombytes_buf(out.data(), nonceBytes);
    unsigned long long length = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + nonceBytes, &length, plain.data(), plain.size(),
                                              nullptr, 0, nullptr, out.data(), key.data());
    out.resize(nonceBytes + std::size_t(length));
    return out;
}

Platform::Data EncryptedArchiveHelper::open(const Platform::Data& combined, const SymmetricKey& key) {
    ensureSodium();
    constexpr std::size_t nonceBytes = crypto_aead_chacha20poly1305_ietf_NPUBBYTES;
    constexpr std::size_t tagBytes = crypto_aead_chacha20poly1305_ietf_ABYTES;
    // Anything shorter than nonce plus tag, 28 bytes, cannot be a sealed message, and the
    // subtraction below would wrap around. Exactly 28 bytes stands for empty plain data.
    if (combined.size() < nonceBytes + tagBytes)
        throw Error(Code::failedToDecrypt, "incorrectParameterSize");
    Platform::Data plain(combined.size() - nonceBytes - tagBytes);
    unsigned long long length = 0;
    // The length passed in covers ciphertext and tag together. A wrong key and altered data both
    // fail the tag check and cannot be told apart here.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &length, nullptr,
                                                  combined.data() + nonceBytes, combined.size() - nonceBytes,
                                                  nullptr, 0, combined.data(), key.data()) != 0)
        throw Error(Code::failedToDecrypt, "authenticationFailure");
    plain.resize(std::size_t(length));
    return plain;
}

// Returns the path of the archive, which holds the folder's contents but no entry for the folder
// itself. Without a destination the archive lands beside the folder: "/a/b" gives "/a/b.aar". With
// one, the destination folder is created if needed and receives "b.aar".
fs::path EncryptedArchiveHelper::archive(const fs::path& source, const std::optional<fs::path>& destination) {
    std::error_code ec;
    if (!fs::exists(source, ec))
        throw Error(Code::noSuchFileOrFolder);
    if (!fs::is_directory(source, ec))
        throw Error(Code::targetIsNotAFolder);
    // A trailing slash leaves a path without a file name, so "/a/b/" is reduced to "/a/b". The
    // root still has no name after this step and is refused below.
    auto name = fs::path(source).lexically_normal();
    if (name.has_filename() == false)
        name = name.parent_path();
    if (name.filename().empty() || name == name.root_path())
        throw Error(Code::failedToCreateAnArchive, "The folder has no name to give the archive");
    fs::path archivePath;
    if (destination) {
        fs::create_directories(*destination);
        archivePath = *destination / (name.filename().string() + ".aar");
    } else {
        archivePath = fs::path(name.string() + ".aar");
    }
    // Written aside and renamed, so an earlier archive of that name never mixes in.
    fs::path partial = archivePath;
    partial += ".partial";
    struct archive* writer = archive_write_new();
    // libarchive's warning and error codes are negative, with errors below ARCHIVE_WARN, so this
    // test tolerates a warning. The handle is a raw pointer, and each early exit must free it
    // before throwing.
    if (archive_write_set_format_pax_restricted(writer) < ARCHIVE_WARN) {
        archive_write_free(writer);
        throw Error(Code::failedToCreateAnArchive, "Failed to encode the output stream");
    }
    if (archive_write_add_filter_zstd(writer) != ARCHIVE_OK) {
        archive_write_free(writer);
        throw Error(Code::failedToCreateAnArchive, "Failed to compress the output stream");
    }
    if (archive_write_open_filename(writer, partial.c_str()) != ARCHIVE_OK) {
        archive_write_free(writer);
        throw Error(Code::failedToCreateAnArchive, "Failed to open the output stream");
    }
    std::string failure;
    std::vector<fs::path> items;
    // Links to directories are not followed, so their contents are not pulled in.
    for (auto it = fs::recursive_directory_iterator(name, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        items.push_back(it->path());
    if (ec)
        failure = ec.message();
    // Sorting makes the entry order independent of how the file system lists folders, and puts a
    // directory ahead of its contents.
    std::sort(items.begin(), items.end());
    for (const auto& item : items) {
        if (!failure.empty())
            break;
        struct stat st {};
        // lstat describes a link itself instead of its target. An item that can no longer be
        // examined, for example because it was deleted after the listing, is left out without
        // failing the archive.
        if (::lstat(item.c_str(), &st) != 0)
            continue;
        struct archive_entry* entry = archive_entry_new();
        archive_entry_copy_stat(entry, &st);
        // Names are stored relative to the folder: "/a/b/c/d.txt" under "/a/b" becomes "c/d.txt".
        archive_entry_set_pathname(entry, item.lexically_relative(name).c_str());
        if (S_ISLNK(st.st_mode)) {
            auto target = fs::read_symlink(item, ec);
            archive_entry_set_symlink(entry, target.c_str());
        }
        if (archive_write_header(writer, entry) != ARCHIVE_OK)
            failure = archive_error_string(writer) ? archive_error_string(writer) : "header";
        if (failure.empty() && S_ISREG(st.st_mode)) {
            std::ifstream in(item, std::ios::binary);
            std::vector<char> buffer(1 << 16);
            while (in && failure.empty()) {
                in.read(buffer.data(), std::streamsize(buffer.size()));
                // The last read usually comes up short and puts the stream in a failed state, yet
                // gcount still reports the bytes it got, so they are written before the loop ends.
                auto n = in.gcount();
                if (n > 0 && archive_write_data(writer, buffer.data(), std::size_t(n)) < 0)
                    failure = archive_error_string(writer) ? archive_error_string(writer) : "data";
            }
        }
        archive_entry_free(entry);
    }
    // Closing flushes the remaining compressed data and can fail by itself; an earlier failure
    // keeps its message.
    if (archive_write_close(writer) != ARCHIVE_OK && failure.empty())
        failure = "Failed to finish the archive";
    archive_write_free(writer);
    // Thrown only after the writer has been freed, and the partial file is removed so that no
    // incomplete archive stays behind.
    if (!failure.empty()) {
        fs::remove(partial, ec);
        throw Error(Code::failedToCreateAnArchive, failure);
    }
    ::chmod(partial.c_str(), 0644);
    fs::rename(partial, archivePath);
    return archivePath;
}

// Unpacks member by member, stopping at the first failure. Errors inside the loop are recorded in
// failure and failureCode rather than thrown, so both handles are closed and freed on one path
// before the exception leaves.
void EncryptedArchiveHelper::unarchive(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    auto parent = destination.parent_path();
    // Done before the reader exists, so an exception from create_directories leaves no handle to
    // free.
    if (!parent.empty() && !fs::exists(parent, ec))
        fs::create_directories(parent);
    struct archive* reader = archive_read_new();
    // Accepts the compression formats libarchive can detect, not just the zstd that archive
    // writes.
    if (archive_read_support_filter_all(reader) < ARCHIVE_WARN) {
        archive_read_free(reader);
        throw Error(Code::failedToReadAnArchive, "Failed to create the decompression stream");
    }
    if (archive_read_support_format_tar(reader) < ARCHIVE_WARN) {
        coreLogger()->logMessage(Platform::LogLevel::severe,
                                 "unable to create decode stream " + source.string());
        archive_read_free(reader);
        throw Error(Code::failedToReadAnArchive, "Failed to create the decode stream");
    }
    if (!fs::is_regular_file(source, ec) ||
        archive_read_open_filename(reader, source.c_str(), 1 << 16) != ARCHIVE_OK) {
        archive_read_free(reader);
        throw Error(Code::failedToReadAnArchive, "Failed to create the reading stream");
    }
    if (!fs::exists(destination, ec)) {
        fs::create_directory(destination, ec);
        if (ec) {
            archive_read_free(reader);
            throw Error(Code::failedToExtractAnArchive,
                        "Failed to create the destination directory because of error " + ec.message());
        }
    }
    struct archive* writer = archive_write_disk_new();
    // Member names are checked below and links are refused, so nothing the
    // archive creates can lead outside the destination.
    archive_write_disk_set_options(writer, ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_TIME);
    std::string failure;
    Code failureCode = Code::failedToExtractAnArchive;
    struct archive_entry* entry = nullptr;
    while (failure.empty()) {
        int r = archive_read_next_header(reader, &entry);
        if (r == ARCHIVE_EOF)
            break;
        // A warning still delivers a usable entry, so only worse results end the extraction.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            failure = archive_error_string(reader) ? archive_error_string(reader) : "Failed to read an entry";
            failureCode = Code::failedToReadAnArchive;
            break;
        }
        std::string member = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        auto type = archive_entry_filetype(entry);
        // This check must see the stored name, before it is joined to the destination: joining an
        // absolute name would discard the destination altogether.
        if (!isSafeMemberPath(member)) {
            failure = "Refused the archive member " + member + " (outside the destination)";
            break;
        }
        // Hard links are tested separately because they are marked by a link target, not by a file
        // type of their own.
        if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR)) {
            failure = "Refused the archive member " + member + " (links and special files are not unpacked)";
            break;
        }
        auto target = destination / member;
        archive_entry_set_pathname(entry, target.c_str());
        // The stored permissions are replaced, so unpacked files and folders are open to the owner
        // only, whatever the archive says.
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0700 : 0600);
        if (archive_write_header(writer, entry) != ARCHIVE_OK) {
            failure =
                archive_error_string(writer) ? archive_error_string(writer) : "Failed to extract the stream";
            break;
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        // Blocks carry their own offset, which lets sparse files be restored without writing their
        // gaps.
        while ((r = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
                failure = archive_error_string(writer) ? archive_error_string(writer) : "write";
                break;
            }
        }
        // The data of an entry ends with ARCHIVE_EOF; another result means the archive could not
        // be read to the end of the member. The test on failure keeps a write error from being
        // replaced by a read error.
        if (failure.empty() && r != ARCHIVE_EOF) {
            failure = archive_error_string(reader) ? archive_error_string(reader) : "Failed to read an entry";
            failureCode = Code::failedToReadAnArchive;
        }
        archive_write_finish_entry(writer);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    archive_read_close(reader);
    archive_read_free(reader);
    if (!failure.empty())
        throw Error(failureCode, failure);
}

void EncryptedArchiveHelper::encryptFile(const fs::path& source, const fs::path& destination,
                                         const SymmetricKey& key) {
    auto plain = FileBytes::read(source);
    // The output is ciphertext, so it is made readable to others, unlike the plain data that
    // decryptFile writes with 0600.
    FileBytes::write(destination, seal(plain, key), 0644);
}

void EncryptedArchiveHelper::decryptFile(const fs::path& source, const fs::path& destination,
                                         const SymmetricKey& key) {
    std::error_code ec;
    // A missing source is reported as noSuchFileOrFolder here, whereas in encryptFile it surfaces
    // as the std::system_error thrown by FileBytes::read.
    if (!fs::exists(source, ec))
        throw Error(Code::noSuchFileOrFolder);
    auto combined = FileBytes::read(source);
    // open runs to completion before write is called, so a wrong key or damaged input throws and
    // leaves an existing destination untouched.
    FileBytes::write(destination, open(combined, key), 0600);
}

} // namespace Core
