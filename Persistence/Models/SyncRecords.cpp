#include "Persistence/Models/SyncRecords.h"

#include <filesystem>
#include <functional>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace Persistence {

std::string AnnouncedWrite::toString(KeyKind kind) {
    switch (kind) {
    case KeyKind::path:
        return "path";
    case KeyKind::lightroomIdGlobal:
        return "lr";
    case KeyKind::photosLocalIdentifier:
        return "ap";
    }
    return "path";
}

std::optional<AnnouncedWrite::KeyKind> AnnouncedWrite::keyKindFromString(std::string_view text) {
    for (auto k : allKeyKinds())
        if (toString(k) == text)
            return k;
    return std::nullopt;
}

const std::array<AnnouncedWrite::KeyKind, 3>& AnnouncedWrite::allKeyKinds() {
    static const std::array<KeyKind, 3> cases{KeyKind::path, KeyKind::lightroomIdGlobal,
                                              KeyKind::photosLocalIdentifier};
    return cases;
}

std::string AnnouncedWrite::normalizedPathKey(std::string_view path) {
    std::string standardised = std::filesystem::path(path).lexically_normal().string();
    // A trailing "/" left by a final ".." is not part of a file URL's path.
    if (standardised.size() > 1 && standardised.back() == '/')
        standardised.pop_back();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return standardised;
    icu::UnicodeString composed = nfc->normalize(icu::UnicodeString::fromUTF8(standardised), status);
    if (U_FAILURE(status))
        return standardised;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::string AnnouncedWrite::normalizedPhotosKey(std::string_view identifier) {
    if (identifier.substr(0, 3) == "ap:")
        identifier.remove_prefix(3);
    return std::string(identifier.substr(0, identifier.find('/')));
}

std::size_t AnnouncedWrite::hash() const {
    std::size_t seed = 0;
    auto combine = [&](std::size_t v) { seed ^= v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
    auto date = [](const Platform::Date& d) { return std::hash<long long>()(d.time_since_epoch().count()); };
    auto optionalDate = [&](const std::optional<Platform::Date>& d) { return d ? date(*d) ^ 1 : 0; };
    combine(std::hash<std::int64_t>()(id.value_or(-1)) ^ id.has_value());
    combine(std::hash<std::string>()(toString(keyKind)));
    combine(std::hash<std::string>()(key));
    combine(optionalDate(fileModificationDate));
    combine(std::hash<std::int64_t>()(fileSize.value_or(-1)) ^ fileSize.has_value());
    combine(date(writtenAt));
    combine(std::hash<std::int64_t>()(sequence.value_or(-1)) ^ sequence.has_value());
    combine(date(expiresAt));
    combine(optionalDate(appliedAt));
    return seed;
}

} // namespace Persistence
