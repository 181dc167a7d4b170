#pragma once

#include <filesystem>
#include <optional>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/IntegrityFiles.h"
#include "Platform/Foundation/Date.h"

namespace CatalogKit {

// A reader that keeps its integrity record in JSON files of its own. The
// defaults read and write every kind of file alike: writes replace the file
// atomically, and a file that is there but empty or damaged is an error, never
// an absent record (that would give every item a new identity). `Integrity`
// gives `encodeIntegrityJSON()` and `static decodeIntegrityJSON(text)`. The
// calls touching one file are serialised by the caller.
template <typename Integrity>
class HasCatalogIntegrityFile : public virtual CatalogHelper {
public:
    virtual const Integrity& integrity() const = 0;
    virtual const std::optional<Integrity>& integritySnapshot() const = 0;
    virtual std::filesystem::path integrityFolderUrl() const = 0;
    virtual void setIntegrityFolderUrl(const std::filesystem::path& url) = 0;
    virtual void saveIntegrityFile(Platform::Date snapshotDate) = 0;
    virtual void loadIntegritySnapshot() = 0;

    virtual std::filesystem::path integrityFileUrl(IntegrityFiles kind) const {
        return integrityFolderUrl() / rawValue(kind);
    }

    bool integrityFileExists(IntegrityFiles kind) const { return IntegrityFileIO::exists(integrityFileUrl(kind)); }

    // Nothing for an absent record. Throws IntegrityFileError; the former file then stays.
    void writeIntegrity(const std::optional<Integrity>& record, IntegrityFiles kind) const {
        if (!record)
            return;
        IntegrityFileIO::writeAtomically(integrityFileUrl(kind), record->encodeIntegrityJSON());
    }

    // None only when there is no file.
    std::optional<Integrity> decodeIntegrity(IntegrityFiles kind) const {
        const auto path = integrityFileUrl(kind);
        if (!IntegrityFileIO::exists(path))
            return std::nullopt;
        const auto text = IntegrityFileIO::readText(path);
        if (text.empty())
            throw IntegrityFileError(path, "empty integrity file");
        try {
            return Integrity::decodeIntegrityJSON(text);
        } catch (const std::exception& error) {
            throw IntegrityFileError(path, std::string("damaged integrity file: ") + error.what());
        }
    }

    bool removeIntegrityFile(IntegrityFiles kind) const { return IntegrityFileIO::remove(integrityFileUrl(kind)); }

    // Nothing when the source is absent; the destination is replaced atomically.
    void copyIntegrityFile(IntegrityFiles from, IntegrityFiles to) const {
        IntegrityFileIO::copyReplacing(integrityFileUrl(from), integrityFileUrl(to));
    }

    // `integrityFile`, else the older hidden name; none only when neither exists.
    std::optional<Integrity> readCurrentOrHidden() const {
        if (auto record = decodeIntegrity(IntegrityFiles::integrityFile))
            return record;
        return decodeIntegrity(IntegrityFiles::hiddenIntegrityFile);
    }
};

} // namespace CatalogKit
