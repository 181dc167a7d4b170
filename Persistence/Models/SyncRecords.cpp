#include "Persistence/Models/SyncRecords.h"

namespace Persistence {

std::string AnnouncedWrite::toString(KeyKind kind) {
    switch (kind) {
    case KeyKind::path:
        return "path";
    case KeyKind::lr:
        return "lr";
    case KeyKind::ap:
        return "ap";
    }
    return "path";
}

std::optional<AnnouncedWrite::KeyKind> AnnouncedWrite::keyKindFromString(std::string_view text) {
    for (auto k : {KeyKind::path, KeyKind::lr, KeyKind::ap})
        if (toString(k) == text)
            return k;
    return std::nullopt;
}

} // namespace Persistence
