/*
 * Builds the two families of thumbnail errors, so that each message is worded in one place and
 * paired with its code. The named factories format the text at once and pass it to a private
 * constructor, which hands it to QuilloError. Service errors also keep a path or representation ID
 * for callers to read back. Helper errors keep just the code, so names and sizes survive only
 * inside their text. Nothing here throws or logs; a factory returns the error by value and the
 * caller decides what to do with it.
 */
#include "MediaIO/Thumbnails/ThumbnailServiceErrors.h"

#include <fmt/format.h>

namespace MediaIO {
namespace {

// Only an absent name becomes "?"; a present but empty name stays empty, so the message then shows
// ''.
std::string orQuestionMark(const std::optional<std::string>& name) { return name ? *name : "?"; }

// One decimal is always printed, so an edge of 256 reads "256.0px". The "f" format needs rawValue
// to yield a floating-point number.
std::string edge(Core::ThumbnailsSize size) { return fmt::format("{:.1f}px", Core::ThumbnailsSizes::rawValue(size)); }

} // namespace

// Must stay non-explicit, because the factories return braced lists that convert through it. Path
// and ID default to none, so a factory passes only what its case carries.
ThumbnailServiceError::ThumbnailServiceError(Code code, const std::string& text, std::optional<std::string> path,
                                             std::optional<std::int64_t> representationId)
    : QuilloError(text), code_(code), path_(std::move(path)), representationId_(representationId) {}

ThumbnailServiceError ThumbnailServiceError::cannotWriteThumbnail(const std::filesystem::path& to) {
    return {Code::cannotWriteThumbnail, "Cannot write thumbnail at path: " + to.string(), to.string()};
}

// A missing ID prints as -1, but representationId() stays empty. Check the accessor, not the text,
// to learn whether an ID was known.
ThumbnailServiceError ThumbnailServiceError::cannotCreateThumbnail(std::optional<std::int64_t> forRepresentationId) {
    return {Code::cannotCreateThumbnail,
            "Cannot create thumbnail for representation with ID: " + std::to_string(forRepresentationId.value_or(-1)),
            std::nullopt, forRepresentationId};
}

ThumbnailServiceError ThumbnailServiceError::cannotCreateCompositeImage(const std::filesystem::path& forMasterAt) {
    return {Code::cannotCreateCompositeImage, "Cannot write thumbnail at path: " + forMasterAt.string(),
            forMasterAt.string()};
}

// With no path the text ends after "at " and path() is empty. An empty string gives the same text,
// yet path() then holds a value.
ThumbnailServiceError ThumbnailServiceError::invalidMaster(const std::optional<std::string>& atPath) {
    return {Code::invalidMaster, "Invalid master at " + atPath.value_or(std::string()), atPath};
}

ThumbnailServiceError ThumbnailServiceError::noVideoTrack(const std::string& forMasterAt) {
    return {Code::noVideoTrack, "No Video Track for video at " + forMasterAt, forMasterAt};
}

ThumbnailServiceError ThumbnailServiceError::missingSummaryVideo(const std::string& atPath) {
    return {Code::missingSummaryVideo, "Missing summary video at " + atPath, atPath};
}

// The string is kept unchanged in path(), so that accessor may return a URL here.
ThumbnailServiceError ThumbnailServiceError::cannotCreateSummaryWriter(const std::string& forurl) {
    return {Code::cannotCreateSummaryWriter, "Can't create Video Summary for " + forurl, forurl};
}

ThumbnailServiceError ThumbnailServiceError::noSizes() { return {Code::noSizes, "No sizes"}; }

using IE = InstantThumbnailHelperError;

IE IE::couldNotWriteImageAt(const std::filesystem::path& url) {
    return {Code::couldNotWriteImageAt, "Could not write image at '" + url.string() + "'"};
}

IE IE::couldNotWriteImageForVersion(const std::optional<std::string>& versionName, Core::ThumbnailsSize size) {
    return {Code::couldNotWriteImageForVersion, "Could not generate fallback thumbnail for version in catalog '" +
                                                    orQuestionMark(versionName) + "' with size " + edge(size)};
}

IE IE::couldNotWriteImageForRepresentation(const std::optional<std::string>& fileName, Core::ThumbnailsSize size) {
    return {Code::couldNotWriteImageForRepresentation, "Could not generate fallback thumbnail for representation '" +
                                                           orQuestionMark(fileName) + "' with size " + edge(size)};
}

IE IE::couldNotCreateImageForVersion(const std::optional<std::string>& versionName) {
    return {Code::couldNotCreateImageForVersion,
            "Could not create thumbnail for version in catalog '" + orQuestionMark(versionName) + "'"};
}

IE IE::couldNotCreateImageForRepresentation(const std::optional<std::string>& fileName) {
    return {Code::couldNotCreateImageForRepresentation,
            "Could not create thumbnail for representation '" + orQuestionMark(fileName) + "'"};
}

IE IE::couldNotWriteImageForMaster(const std::optional<std::string>& masterFileName) {
    return {Code::couldNotWriteImageForMaster,
            "Could not write image thumbnail for master '" + orQuestionMark(masterFileName) + "'"};
}

IE IE::couldNotCreateImageForMaster(const std::optional<std::string>& masterFileName) {
    return {Code::couldNotCreateImageForMaster,
            "Could not generate thumbnail for master '" + orQuestionMark(masterFileName) + "'"};
}

// The "?" is wrapped in std::string so that both branches of the conditional have the same type.
IE IE::couldNotCreateImageForPath(const std::optional<std::filesystem::path>& path) {
    return {Code::couldNotCreateImageForPath,
            "Could not generate thumbnail for image at path '" + (path ? path->string() : std::string("?")) + "'"};
}

IE IE::couldNotCreateImageForMasterWithFallback(const std::optional<std::string>& masterPath) {
    std::optional<std::string> last;
    // "/photos/a/IMG_1.dng" gives "IMG_1.dng". A path ending in a slash has an empty filename, so
    // '' is printed instead of "?".
    if (masterPath)
        last = std::filesystem::path(*masterPath).filename().string();
    return {Code::couldNotCreateImageForMasterWithFallback,
            "Could not generate fallback thumbnail for master '" + orQuestionMark(last) + "'"};
}

IE IE::couldNotDeleteThumbnailFolder(const std::string& folder) {
    return {Code::couldNotDeleteThumbnailFolder, "Could not delete thumbnail folder '" + folder + "'"};
}

// Copies the message only, so the original error's type and code are lost. Wrapping an already
// wrapped error repeats the prefix.
IE IE::fromError(const std::exception& error) {
    return {Code::fromError, std::string("Thumbnail generation failed because of: ") + error.what()};
}

IE IE::couldNotCreatePreviewDirectory() {
    return {Code::couldNotCreatePreviewDirectory, "Could not create Preview Directory!"};
}

IE IE::couldNotCreateThumbnailPath() { return {Code::couldNotCreateThumbnailPath, "Could not create Thumbnail Path!"}; }

IE IE::couldNotFindValidPathInRepresentation() {
    return {Code::couldNotFindValidPathInRepresentation, "Could not find valid Path in Representation"};
}

IE IE::couldNotFindValidPathInMaster() {
    return {Code::couldNotFindValidPathInMaster, "Could not find valid Path in Master"};
}

} // namespace MediaIO
