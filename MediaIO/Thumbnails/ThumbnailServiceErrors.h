#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "Platform/Foundation/QuilloError.h"

namespace MediaIO {

// How a thumbnail decoded from the master file is labelled; the decode is the same.
enum class ThumbnailFallbackStrategies { useMasterPreview, useMasterFile };

// Failures of the thumbnail service itself. what() is the fixed text.
class ThumbnailServiceError : public Platform::QuilloError {
public:
    enum class Code {
        cannotWriteThumbnail,
        cannotCreateThumbnail,
        cannotCreateCompositeImage,
        invalidMaster,
        noVideoTrack,
        missingSummaryVideo,
        cannotCreateSummaryWriter,
        noSizes
    };

    static ThumbnailServiceError cannotWriteThumbnail(const std::filesystem::path& to);
    static ThumbnailServiceError cannotCreateThumbnail(std::optional<std::int64_t> forRepresentationId);
    static ThumbnailServiceError cannotCreateCompositeImage(const std::filesystem::path& forMasterAt);
    static ThumbnailServiceError invalidMaster(const std::optional<std::string>& atPath);
    static ThumbnailServiceError noVideoTrack(const std::string& forMasterAt);
    static ThumbnailServiceError missingSummaryVideo(const std::string& atPath);
    static ThumbnailServiceError cannotCreateSummaryWriter(const std::string& forurl);
    static ThumbnailServiceError noSizes();

    Code code() const { return code_; }
    // The URL or path the case carries, when it carries one.
    const std::optional<std::string>& path() const { return path_; }
    const std::optional<std::int64_t>& representationId() const { return representationId_; }

private:
    ThumbnailServiceError(Code code, const std::string& text, std::optional<std::string> path = std::nullopt,
                          std::optional<std::int64_t> representationId = std::nullopt);
    Code code_;
    std::optional<std::string> path_;
    std::optional<std::int64_t> representationId_;
};

// Failures of making and writing thumbnails of versions, representations and
// masters. Names are taken when the error is made; an absent one prints "?".
class InstantThumbnailHelperError : public Platform::QuilloError {
public:
    enum class Code {
        couldNotWriteImageAt,
        couldNotWriteImageForVersion,
        couldNotWriteImageForRepresentation,
        couldNotCreateImageForVersion,
        couldNotCreateImageForRepresentation,
        couldNotWriteImageForMaster,
        couldNotCreateImageForMaster,
        couldNotCreateImageForPath,
        couldNotCreateImageForMasterWithFallback,
        couldNotDeleteThumbnailFolder,
        fromError,
        couldNotCreatePreviewDirectory,
        couldNotCreateThumbnailPath,
        couldNotFindValidPathInRepresentation,
        couldNotFindValidPathInMaster
    };

    static InstantThumbnailHelperError couldNotWriteImageAt(const std::filesystem::path& url);
    // `versionName`: the name the catalog version gives of itself.
    static InstantThumbnailHelperError couldNotWriteImageForVersion(const std::optional<std::string>& versionName,
                                                                    Core::ThumbnailsSize size);
    // `fileName`: the representation's file name.
    static InstantThumbnailHelperError couldNotWriteImageForRepresentation(const std::optional<std::string>& fileName,
                                                                           Core::ThumbnailsSize size);
    static InstantThumbnailHelperError couldNotCreateImageForVersion(const std::optional<std::string>& versionName);
    static InstantThumbnailHelperError couldNotCreateImageForRepresentation(const std::optional<std::string>& fileName);
    static InstantThumbnailHelperError couldNotWriteImageForMaster(const std::optional<std::string>& masterFileName);
    static InstantThumbnailHelperError couldNotCreateImageForMaster(const std::optional<std::string>& masterFileName);
    // `path`: the file the path details resolve to.
    static InstantThumbnailHelperError couldNotCreateImageForPath(const std::optional<std::filesystem::path>& path);
    // `masterPath`: the master record's stored path; its last component is printed.
    static InstantThumbnailHelperError couldNotCreateImageForMasterWithFallback(
        const std::optional<std::string>& masterPath);
    static InstantThumbnailHelperError couldNotDeleteThumbnailFolder(const std::string& folder);
    static InstantThumbnailHelperError fromError(const std::exception& error);
    static InstantThumbnailHelperError couldNotCreatePreviewDirectory();
    static InstantThumbnailHelperError couldNotCreateThumbnailPath();
    static InstantThumbnailHelperError couldNotFindValidPathInRepresentation();
    static InstantThumbnailHelperError couldNotFindValidPathInMaster();

    Code code() const { return code_; }

private:
    InstantThumbnailHelperError(Code code, const std::string& text) : QuilloError(text), code_(code) {}
    Code code_;
};

} // namespace MediaIO
