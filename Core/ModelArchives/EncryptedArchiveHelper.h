#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/QuilloError.h"

namespace Core {

// A 256-bit key for ChaCha20-Poly1305.
using SymmetricKey = std::array<std::uint8_t, 32>;

// Packs folders into compressed archives (tar with zstd), unpacks them, and
// seals or opens whole files with ChaCha20-Poly1305 (nonce ‖ ciphertext ‖ tag).
struct EncryptedArchiveHelper {
    static constexpr const char* encryptedFileExtension = "encrypted";
    static constexpr const char* decryptedFileExtension = "decrypted";

    class Error : public Platform::QuilloError {
    public:
        enum class Code {
            failedToCreateAnArchive,
            failedToReadAnArchive,
            failedToExtractAnArchive,
            failedToDecrypt,
            unableToCreateDecodeStream,
            unableToGetHeaderField,
            zeroDataSize,
            unableToCreateFileStream,
            unableToCreateEncryptionStream,
            unableToCreateDecryptionContext,
            noSuchFileOrFolder,
            targetIsNotAFolder,
        };
        Error(Code code, std::string reason = {});
        Code code() const { return code_; }
        // The reason text, or the underlying error's text for failedToDecrypt.
        const std::string& reason() const { return reason_; }

    private:
        Code code_;
        std::string reason_;
    };

    // Writes <destination or the folder's parent>/<folder name>.aar and returns its path.
    static std::filesystem::path
    archive(const std::filesystem::path& sourceFilePath,
            const std::optional<std::filesystem::path>& destinationFilePath = std::nullopt);
    // Entries with "..", absolute paths, links or special files are refused.
    static void unarchive(const std::filesystem::path& sourceFilePath,
                          const std::filesystem::path& destinationFilePath);
    static void encryptFile(const std::filesystem::path& sourceFilePath,
                            const std::filesystem::path& destinationFilePath, const SymmetricKey& key);
    // The plain file is written readable by its owner only.
    static void decryptFile(const std::filesystem::path& sourceFilePath,
                            const std::filesystem::path& destinationFilePath, const SymmetricKey& key);

    // The sealed-box primitives over bytes.
    static Platform::Data seal(const Platform::Data& plain, const SymmetricKey& key);
    // Throws Error(failedToDecrypt) when the box is short or does not authenticate.
    static Platform::Data open(const Platform::Data& combined, const SymmetricKey& key);
};

namespace FileBytes {
Platform::Data read(const std::filesystem::path& path);
// Writes through a temporary file renamed into place, with the given mode.
void write(const std::filesystem::path& path, const Platform::Data& bytes, unsigned mode = 0600);
} // namespace FileBytes

} // namespace Core
