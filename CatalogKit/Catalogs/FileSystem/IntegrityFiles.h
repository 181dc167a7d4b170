#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace CatalogKit {

// The names under which a folder source's integrity record is kept.
enum class IntegrityFiles { hiddenIntegrityFile, hiddenBackupIntegrityFile, integrityFile, backupIntegrityFile };

std::string rawValue(IntegrityFiles file);
// Exactly one of the four names (case-sensitive); none otherwise.
std::optional<IntegrityFiles> integrityFilesFromRaw(const std::string& raw);

// A present integrity file that cannot be read or decoded. Never taken for an
// absent record: that would give every file of the source a new identity.
class IntegrityFileError : public std::runtime_error {
public:
    IntegrityFileError(std::filesystem::path path, const std::string& what)
        : std::runtime_error(what + " (" + path.string() + ")"), path(std::move(path)) {}
    std::filesystem::path path;
};

namespace IntegrityFileIO {
// Whole contents; throws IntegrityFileError when the file cannot be read.
std::string readText(const std::filesystem::path& path);
// Creates the folder, writes a temporary file beside the target and renames it
// into place, so a reader sees the old record or the new one, never a part.
// Throws IntegrityFileError; the old file is untouched on failure.
void writeAtomically(const std::filesystem::path& path, const std::string& bytes);
// Replaces `to` with a copy of `from`, atomically; nothing when `from` is absent.
void copyReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// False when nothing is there or it cannot be removed (the reason is logged).
bool remove(const std::filesystem::path& path);
bool exists(const std::filesystem::path& path);
} // namespace IntegrityFileIO

// Reads and writes the integrity files of one catalog in its integrity folder.
// `Record` gives `std::string encodeIntegrityJSON() const` (compact JSON, dates
// as ISO 8601 to the second) and `static Record decodeIntegrityJSON(const
// std::string&)`, which throws on malformed input. Not locked: callers do not
// write one folder from two threads.
template <typename Record>
class IntegrityFileParser {
public:
    IntegrityFileParser(std::filesystem::path catalogUrl, std::filesystem::path integrityFolderUrl)
        : catalogUrl(std::move(catalogUrl)), integrityFolderUrl_(std::move(integrityFolderUrl)) {}

    const std::filesystem::path& integrityFolderUrl() const { return integrityFolderUrl_; }
    void setIntegrityFolderUrl(std::filesystem::path url) { integrityFolderUrl_ = std::move(url); }

    std::filesystem::path url(IntegrityFiles file) const { return integrityFolderUrl_ / rawValue(file); }
    bool fileExists(IntegrityFiles file) const { return IntegrityFileIO::exists(url(file)); }

    // None when the file is absent; throws IntegrityFileError when it is there
    // but unreadable or damaged.
    std::optional<Record> read(IntegrityFiles file) const {
        const auto path = url(file);
        if (!IntegrityFileIO::exists(path))
            return std::nullopt;
        const auto text = IntegrityFileIO::readText(path);
        try {
            return Record::decodeIntegrityJSON(text);
        } catch (const std::exception& e) {
            throw IntegrityFileError(path, std::string("damaged integrity file: ") + e.what());
        }
    }

    // The visible record, first copied from its older hidden name when only
    // that one exists. None only when neither exists; a damaged file throws.
    std::optional<Record> read() const {
        if (!fileExists(IntegrityFiles::integrityFile) && fileExists(IntegrityFiles::hiddenIntegrityFile)) {
            try {
                copy(IntegrityFiles::hiddenIntegrityFile, IntegrityFiles::integrityFile);
            } catch (const IntegrityFileError&) {
                // The hidden file stays readable below.
                return read(IntegrityFiles::hiddenIntegrityFile);
            }
        }
        return read(IntegrityFiles::integrityFile);
    }

    bool remove(IntegrityFiles file) const { return IntegrityFileIO::remove(url(file)); }

    void write(const std::optional<Record>& record, IntegrityFiles file) const {
        if (!record)
            return;
        IntegrityFileIO::writeAtomically(url(file), record->encodeIntegrityJSON());
    }

    void copy(IntegrityFiles from, IntegrityFiles to) const { IntegrityFileIO::copyReplacing(url(from), url(to)); }

    const std::filesystem::path catalogUrl;

private:
    std::filesystem::path integrityFolderUrl_;
};

} // namespace CatalogKit
