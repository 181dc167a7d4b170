#include "Persistence/Models/App/ThumbnailState/ThumbnailComputationStatuses.h"

#include <algorithm>

#include "Platform/Foundation/JSON.h"

namespace Persistence {

using Status = ThumbnailComputationStatuses;
using Core::ThumbnailsSize;

namespace {

constexpr std::array<const char*, ThumbnailComputationStatusCases::count> caseNames = {
    "noError",
    "noFullSizePreviewPath",
    "noPyramidPreviewPath",
    "noPreviewPath",
    "noThumbnailPath",
    "noMiniThumbnailPath",
    "createTinyFailed",
    "createMiniFailed",
    "createSmallFailed",
    "createMediumFailed",
    "createMediumLargeFailed",
    "createLargeFailed",
    "createHugeFailed",
    "writeTinyFailed",
    "writeMiniFailed",
    "writeSmallFailed",
    "writeMediumFailed",
    "writeMediumLargeFailed",
    "writeLargeFailed",
    "writeHugeFailed",
    "lowFidelityThumbnailBuiltFromMaster",
    "heicFormat",
    "tinyIsPresent",
    "miniIsPresent",
    "smallIsPresent",
    "mediumIsPresent",
    "mediumLargeIsPresent",
    "largeIsPresent",
    "hugeIsPresent",
    "videoCompositeIsPresent",
    "videoSummaryIsPresent",
    "storyboardInfoIsPresent",
    "storyboardImageIsPresent",
};

// Each size's position in the size list, tiny 0 to huge 6.
int sizePosition(ThumbnailsSize size) {
    return static_cast<int>(size);
}

Status caseAt(int position) {
    return static_cast<Status>(position);
}

} // namespace

const std::array<Status, ThumbnailComputationStatusCases::count>& ThumbnailComputationStatusCases::allCases() {
    static const auto cases = [] {
        std::array<Status, count> all{};
        for (std::size_t i = 0; i < count; ++i)
            all[i] = static_cast<Status>(i);
        return all;
    }();
    return cases;
}

std::string toString(Status status) {
    return caseNames.at(static_cast<std::size_t>(status));
}

std::optional<Status> thumbnailComputationStatusFromString(std::string_view text) {
    for (std::size_t i = 0; i < caseNames.size(); ++i)
        if (text == caseNames[i])
            return static_cast<Status>(i);
    return std::nullopt;
}

Status presentCase(ThumbnailsSize size) {
    return caseAt(22 + sizePosition(size));
}
Status createFailedCase(ThumbnailsSize size) {
    return caseAt(6 + sizePosition(size));
}
Status writeFailedCase(ThumbnailsSize size) {
    return caseAt(13 + sizePosition(size));
}

std::int64_t ThumbnailComputationStatusSet::bitWord() const {
    std::uint64_t word = 0;
    for (auto s : statuses_)
        word |= std::uint64_t(1) << static_cast<unsigned>(s);
    return static_cast<std::int64_t>(word);
}

ThumbnailComputationStatusSet ThumbnailComputationStatusSet::fromBitWord(std::int64_t word) {
    const auto bits = static_cast<std::uint64_t>(word);
    ThumbnailComputationStatusSet set;
    for (std::size_t i = 0; i < ThumbnailComputationStatusCases::count; ++i)
        if (bits & (std::uint64_t(1) << i))
            set.statuses_.insert(static_cast<Status>(i));
    return set;
}

void ThumbnailComputationStatusSet::insert(const ThumbnailComputationStatusSet& other) {
    statuses_.insert(other.statuses_.begin(), other.statuses_.end());
}

ThumbnailComputationStatusSet ThumbnailComputationStatusSet::united(const ThumbnailComputationStatusSet& other) const {
    auto all = *this;
    all.insert(other);
    return all;
}

ThumbnailComputationStatusSet
ThumbnailComputationStatusSet::intersected(const ThumbnailComputationStatusSet& other) const {
    ThumbnailComputationStatusSet common;
    for (auto s : statuses_)
        if (other.contains(s))
            common.statuses_.insert(s);
    return common;
}

Core::ThumbnailFormat ThumbnailComputationStatusSet::thumbnailFormat() const {
    return contains(Status::heicFormat) ? Core::ThumbnailFormat::HEIC : Core::ThumbnailFormat::JPEG;
}

bool ThumbnailComputationStatusSet::isPresent(Size size) const {
    return contains(presentCase(size));
}

bool ThumbnailComputationStatusSet::hasCreateFailed(Size size) const {
    return contains(createFailedCase(size));
}

bool ThumbnailComputationStatusSet::hasNoWriteFailure(Size size) const {
    return !contains(writeFailedCase(size));
}

bool ThumbnailComputationStatusSet::hasWriteFailure() const {
    const auto& sizes = Core::ThumbnailsSizes::allCases();
    return std::any_of(sizes.begin(), sizes.end(), [&](Size s) { return contains(writeFailedCase(s)); });
}

bool ThumbnailComputationStatusSet::hasAnyThumbnail() const {
    const auto& sizes = Core::ThumbnailsSizes::allCases();
    return std::any_of(sizes.begin(), sizes.end(), [&](Size s) { return isPresent(s); });
}

bool ThumbnailComputationStatusSet::isMissingAny(const std::vector<Size>& sizes) const {
    return std::any_of(sizes.begin(), sizes.end(), [&](Size s) { return !isPresent(s); });
}

std::optional<ThumbnailsSize> ThumbnailComputationStatusSet::largestAvailableSize() const {
    return largestAvailableSize(Core::ThumbnailsSizes::allCases());
}

std::optional<ThumbnailsSize> ThumbnailComputationStatusSet::smallestAvailableSize() const {
    for (auto s : Core::ThumbnailsSizes::allCases())
        if (isPresent(s))
            return s;
    return std::nullopt;
}

std::optional<ThumbnailsSize> ThumbnailComputationStatusSet::largestAvailableSize(const std::vector<Size>& among) const {
    auto sorted = among;
    std::stable_sort(sorted.begin(), sorted.end(), [](Size a, Size b) { return b < a; });
    for (auto s : sorted)
        if (isPresent(s))
            return s;
    return std::nullopt;
}

ThumbnailComputationStatusSet ThumbnailComputationStatusSet::presentStatus(Size size) {
    return {presentCase(size)};
}

ThumbnailComputationStatusSet ThumbnailComputationStatusSet::createFailedStatus(Size size) {
    return {createFailedCase(size)};
}

ThumbnailComputationStatusSet ThumbnailComputationStatusSet::writeFailedStatus(Size size) {
    return {writeFailedCase(size)};
}

ThumbnailComputationStatusSet ThumbnailComputationStatusSet::lowFidelityStatus() {
    return {Status::lowFidelityThumbnailBuiltFromMaster};
}

ThumbnailComputationStatusSet ThumbnailComputationStatusSet::missingPathStatus(std::string_view pathField) {
    if (pathField == "fullSizePreviewPath")
        return {Status::noFullSizePreviewPath};
    if (pathField == "pyramidPreviewPath")
        return {Status::noPyramidPreviewPath};
    if (pathField == "previewPath")
        return {Status::noPreviewPath};
    if (pathField == "thumbnailPath")
        return {Status::noThumbnailPath};
    if (pathField == "miniThumbnailPath")
        return {Status::noMiniThumbnailPath};
    return {Status::noError};
}

ThumbnailComputationStatusSet
ThumbnailComputationStatusSet::unionOf(const std::vector<ThumbnailComputationStatusSet>& sets) {
    ThumbnailComputationStatusSet all;
    for (const auto& s : sets)
        all.insert(s);
    return all;
}

ThumbnailComputationStatusSet ThumbnailComputationStatusSet::markingPresent(const std::vector<Size>& sizes) const {
    auto marked = *this;
    for (auto s : sizes)
        if (hasNoWriteFailure(s))
            marked.insert(presentCase(s));
    return marked;
}

void to_json(nlohmann::json& j, const ThumbnailComputationStatusSet& set) {
    j = nlohmann::json::array();
    for (auto s : set.statuses())
        j.push_back(toString(s));
}

void from_json(const nlohmann::json& j, ThumbnailComputationStatusSet& set) {
    if (!j.is_array())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      "thumbnail statuses: expected an array of case names");
    ThumbnailComputationStatusSet decoded;
    for (const auto& item : j) {
        auto s = item.is_string() ? thumbnailComputationStatusFromString(item.get<std::string>()) : std::nullopt;
        if (!s)
            throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                          "thumbnail statuses: unknown case " + item.dump());
        decoded.insert(*s);
    }
    set = std::move(decoded);
}

} // namespace Persistence

Persistence::ThumbnailComputationStatusSet
CorePersistence::DatabaseValueConvertible<Persistence::ThumbnailComputationStatusSet>::fromDatabaseValue(
    const DatabaseValue& value) {
    const auto* word = value.integer();
    if (!word)
        throwConversionError(value, "thumbnail status word");
    return Persistence::ThumbnailComputationStatusSet::fromBitWord(*word);
}
