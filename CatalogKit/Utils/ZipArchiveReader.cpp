#include "CatalogKit/Utils/ZipArchiveReader.h"

#include <vector>

#include <zip.h>

namespace CatalogKit {
namespace {
constexpr std::size_t kChunk = 16384;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
} // namespace

struct ZipArchiveReader::Archive {
    zip_t* handle = nullptr;
    ~Archive() {
        if (handle)
            zip_discard(handle);
    }
    std::optional<zip_uint64_t> locate(const std::string& name) const {
        const auto index = zip_name_locate(handle, name.c_str(), ZIP_FL_ENC_RAW);
        if (index < 0)
            return std::nullopt;
        return static_cast<zip_uint64_t>(index);
    }
};

ZipArchiveReader::ZipArchiveReader(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}
ZipArchiveReader::~ZipArchiveReader() = default;
ZipArchiveReader::ZipArchiveReader(ZipArchiveReader&&) noexcept = default;
ZipArchiveReader& ZipArchiveReader::operator=(ZipArchiveReader&&) noexcept = default;

std::optional<ZipArchiveReader> ZipArchiveReader::open(const std::string& path) {
    int error = 0;
    auto archive = std::make_unique<Archive>();
    archive->handle = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive->handle)
        return std::nullopt;
    return ZipArchiveReader(std::move(archive));
}

bool ZipArchiveReader::contains(const std::string& entryPath) const {
    return archive_->locate(entryPath).has_value();
}

void ZipArchiveReader::read(const std::string& entryPath, std::uint64_t limit, const Sink& sink) const {
    const auto index = archive_->locate(entryPath);
    if (!index)
        throw ZipEntryError("no entry " + entryPath);
    zip_t* handle = archive_->handle;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(handle, *index, 0, &stat) != 0)
        throw ZipEntryError(zip_strerror(handle));
    const auto tooLarge = [&] {
        return ZipEntryError("entry larger than " + std::to_string(limit) + " bytes");
    };
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > limit)
        throw tooLarge();
    std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(handle, *index, 0));
    if (!file)
        throw ZipEntryError(zip_strerror(handle));
    std::vector<char> chunk(kChunk);
    std::uint64_t total = 0;
    for (;;) {
        const auto got = zip_fread(file.get(), chunk.data(), chunk.size());
        if (got < 0)
            throw ZipEntryError(zip_file_strerror(file.get()));
        if (got == 0)
            break;
        total += static_cast<std::uint64_t>(got);
        if (total > limit)
            throw tooLarge();
        sink(chunk.data(), static_cast<std::size_t>(got));
    }
}

} // namespace CatalogKit
