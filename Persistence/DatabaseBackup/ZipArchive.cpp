/*
 * Writes the files of one folder into a flat, uncompressed ZIP archive and unpacks such archives
 * again, using libzip. Packing queues the files and does the real writing on close, and removes
 * the archive if a step fails. Unpacking makes two passes, first over the names and then over the
 * contents, so a refused name leaves the target folder untouched.
 */
#include "Persistence/DatabaseBackup/ZipArchive.h"

#include <zip.h>

#include <fstream>
#include <memory>

namespace Persistence {

namespace fs = std::filesystem;

// Accepts only names that stay directly inside the folder they are joined to. Backslash is refused
// as well as slash, so the answer is the same on every platform.
bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}

namespace {
std::string zipErrorText(zip_t* z) {
    return z ? zip_strerror(z) : "unknown";
}
} // namespace

void packFolder(const fs::path& folder, const fs::path& archive,
                const std::function<void(double)>& progress) {
    std::error_code ec;
    if (fs::exists(archive, ec))
        throw ZipArchiveError(ZipArchiveError::Code::fileExists, "File exists: " + archive.string());
    int err = 0;
    // ZIP_EXCL makes libzip refuse an existing file, which also covers one that appeared after the
    // check above.
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        std::string text = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw ZipArchiveError(err == ZIP_ER_EXISTS ? ZipArchiveError::Code::fileExists
                                                   : ZipArchiveError::Code::cannotOpen,
                              "Could not create archive " + archive.string() + ": " + text);
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    // Directory order is unspecified; sorting gives the entries a stable order.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        // This only names the file. libzip reads it during zip_close, so the files must stay in
        // place and unchanged until then.
        zip_source_t* src = zip_source_file(z, file.c_str(), 0, -1);
        if (!src) {
            std::string text = zipErrorText(z);
            zip_discard(z);
            fs::remove(archive, ec);
            throw ZipArchiveError(ZipArchiveError::Code::cannotRead,
                                  "Could not read " + file.string() + ": " + text);
        }
        zip_int64_t index = zip_file_add(z, file.filename().c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0 ||
            zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
            // A successful zip_file_add takes ownership of the source. After a failed one it is
            // still ours to free, but after a failed compression call it is not.
            if (index < 0)
                zip_source_free(src);
            std::string text = zipErrorText(z);
            zip_discard(z);
            fs::remove(archive, ec);
            throw ZipArchiveError(ZipArchiveError::Code::cannotWrite,
                                  "Could not add " + file.string() + ": " + text);
        }
    }
    // Disk and read errors surface here. A failed close leaves the handle open, so it still has to
    // be discarded.
    if (zip_close(z) != 0) {
        std::string text = zipErrorText(z);
        zip_discard(z);
        fs::remove(archive, ec);
        throw ZipArchiveError(ZipArchiveError::Code::cannotWrite,
                              "Could not write archive " + archive.string() + ": " + text);
    }
    if (progress)
        progress(1.0);
}

std::vector<std::string> unpackArchive(const fs::path& archive, const fs::path& folder,
                                       const std::function<void(double)>& progress) {
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z)
        throw ZipArchiveError(ZipArchiveError::Code::cannotOpen,
                              "Could not open archive " + archive.string());
    // The archive is only read, so discarding the handle is enough on every way out.
    std::unique_ptr<zip_t, void (*)(zip_t*)> guard(z, [](zip_t* a) { zip_discard(a); });
    zip_int64_t count = zip_get_num_entries(z, 0);
    std::vector<std::string> names;
    // Check every name before writing anything.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // A missing name becomes empty and is refused below.
        std::string name = raw ? raw : "";
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(z, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes);
        // For entries made on Unix the upper 16 bits hold the file mode. Attributes 0xA1FF0000
        // give mode 0120777, whose type bits 0120000 mark a symbolic link.
        bool isLink = opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0170000) == 0120000;
        if (!isPlainFileName(name) || isLink)
            throw ZipArchiveError(ZipArchiveError::Code::unsafeEntryName,
                                  "Refusing archive entry \"" + name + "\"");
        // A repeated name would make the second entry overwrite the first.
        for (const auto& seen : names)
            if (seen == name)
                throw ZipArchiveError(ZipArchiveError::Code::unsafeEntryName,
                                      "Duplicate archive entry \"" + name + "\"");
        names.push_back(name);
    }
    // A failure in this pass leaves the files written so far; the caller owns the folder and
    // clears it.
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (!f)
            throw ZipArchiveError(ZipArchiveError::Code::cannotRead,
                                  "Could not read entry " + names[i] + ": " + zipErrorText(z));
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> fileGuard(f, zip_fclose);
        fs::path target = folder / names[i];
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out)
            throw ZipArchiveError(ZipArchiveError::Code::cannotWrite, "Could not write " + target.string());
        char buffer[1 << 16];
        for (;;) {
            zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
            if (n < 0) {
                zip_error_t* e = zip_file_get_error(f);
                // libzip compares the checksum at the end of an entry, so a mismatch can show up
                // after all its data has been written.
                bool crc = e && zip_error_code_zip(e) == ZIP_ER_CRC;
                throw ZipArchiveError(crc ? ZipArchiveError::Code::checksumMismatch
                                          : ZipArchiveError::Code::cannotRead,
                                      "Could not unpack entry " + names[i] + (crc ? ": CRC error" : ""));
            }
            if (n == 0)
                break;
            out.write(buffer, n);
        }
        // Closing explicitly flushes the last data, so a full disk is noticed here and not lost in
        // the destructor.
        out.close();
        if (!out)
            throw ZipArchiveError(ZipArchiveError::Code::cannotWrite, "Could not write " + target.string());
        // Progress counts entries, not bytes: with three entries it reports 1/3, 2/3 and 1.
        if (progress)
            progress(double(i + 1) / double(count));
    }
    return names;
}

} // namespace Persistence
