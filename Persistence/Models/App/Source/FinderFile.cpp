#include "Persistence/Models/App/Source/FinderFile.h"

namespace Persistence {

std::optional<FinderFile::FileType> FinderFile::fileTypeFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 1)
        return std::nullopt;
    return static_cast<FileType>(raw);
}

std::optional<FinderFile::FileStatus> FinderFile::fileStatusFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<FileStatus>(raw);
}

const std::array<const char*, 8>& FinderFile::Columns::all() {
    static const std::array<const char*, 8> columns{id, uuid, nodeUuid, catalogIntegrityUuid,
                                                    status, type, parentNodeUuid, name};
    return columns;
}

std::optional<std::string> FinderFile::Columns::named(std::string_view name) {
    for (const char* c : all())
        if (name == c)
            return std::string(c);
    return std::nullopt;
}

const FinderFile::ForeignKey& FinderFile::sourceForeignKey() {
    static const ForeignKey key{"catalogIntegrityUuid", "source", "internalUuid"};
    return key;
}

const Association& FinderFile::Associations::source() {
    static const Association a =
        Association::belongsTo("source", sourceForeignKey().destinationTable, sourceForeignKey().column,
                               sourceForeignKey().destinationColumn);
    return a;
}

} // namespace Persistence
