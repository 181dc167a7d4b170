#pragma once

#include <optional>
#include <string>
#include <vector>

namespace CatalogKit {

// The kind of a video file by its extension.
enum class VideoType { MOV, MP4, MPEG, MKV, AVI, MTS, HEVC, DV, MXF, RAW, Unknown };

namespace VideoTypes {
// `restricted` leaves the other RAW video kinds (ari, crm) Unknown.
VideoType fromFileExtension(const std::optional<std::string>& fileExtension, bool restricted = false);
std::optional<VideoType> fromRawValue(const std::string& rawValue);
std::string rawValue(VideoType type);
const std::vector<VideoType>& allCases();
// The path's extension is in one of the video groups (mxf is in none).
bool isVideo(const std::string& url);
} // namespace VideoTypes

// Name predicates on a file path.
bool isImageFilePath(const std::string& path);
bool isVideoFilePath(const std::string& path);
bool isImageOrVideoPath(const std::string& path);

} // namespace CatalogKit
