#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "CoreMediaIO/Video/VideoStreamType.h"
#include "Platform/Foundation/Data.h"

namespace CoreMediaIO {

struct AVAssetTrack;

namespace VideoStreamTypeDetection {

inline const std::string blackmagicRawExtension = "braw";
inline const std::string nikonRawExtension = "nev";
inline const std::string redRawExtension = "r3d";
inline const std::string quickTimeExtension = "mov";
inline const std::string canonRawExtension = "crm";

// Nothing when no file is at the path. Decides by extension, then by the file's first 64 KiB and its
// movie box, and opens the file as a movie only where the bytes leave the answer open.
std::optional<VideoStreamType> streamType(const std::filesystem::path& url);
// `handle` is positioned at the start of the file at `url`.
VideoStreamType sniffStreamType(std::istream& handle, const std::filesystem::path& url);
// False when a video track uses a codec only the FFmpeg stack decodes.
bool videoTracksAreDecodable(const std::vector<AVAssetTrack>& tracks);
bool containsUnsupportedCodecTag(const Platform::Data& data);

} // namespace VideoStreamTypeDetection
} // namespace CoreMediaIO
