#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "CoreMediaIO/Video/AVExtensions/AVAsset.h"
#include "CoreMediaIO/Video/AVExtensions/AVAssetReader.h"
#include "CoreMediaIO/Video/AVExtensions/CMTime.h"
#include "Platform/Foundation/Data.h"

namespace CoreMediaIO {

inline constexpr std::uint32_t kTimecode32Subtype = 0x746D6364; // 'tmcd'
inline constexpr std::uint32_t kTimecode64Subtype = 0x74633634; // 'tc64'
inline constexpr std::uint32_t kTimecodeDropFrameFlag = 1;

// One sample of a timecode track with its description and timing.
struct TimecodeSampleBuffer {
    bool isTimecodeMediaType = true;
    std::optional<TimecodeFormatDescription> formatDescription;
    std::optional<Platform::Data> data;
    CMTime duration;
    CMTime presentationTime;
    CMTime decodeTime;
};

// The start timecode a timecode sample names; nothing for another media type or subtype, a short
// sample, a 64-bit value above 32 bits or a description without frame quanta.
std::optional<StartTimecode> makeStartTimecode(const TimecodeSampleBuffer& timecodeSample);
// The first accepted sample of the movie's first timecode track; nothing without one.
// Throws AVAssetError when the movie's tracks cannot be loaded.
std::optional<StartTimecode> loadStartTimecode(const std::filesystem::path& url);

// 30000 for 29.97 fps, 25000 for 25 fps; nothing for rates that are not finite and positive or
// whose time scale falls outside 1000...2^31-1.
std::optional<std::int32_t> exactMediaTimeScale(double frameRate);
std::optional<CMTime> exactFrameDuration(double frameRate);

bool usesDropFrame(const CMTime& frameDuration, const StartTimecode& startTimecode);
std::optional<TimecodeFormatDescription> makeTimecodeFormatDescription(const CMTime& frameDuration,
                                                                       const StartTimecode& startTimecode);
// One 4-byte sample holding the frame number big-endian.
std::optional<TimecodeSampleBuffer> makeTimecodeSample(const TimecodeFormatDescription& formatDescription,
                                                       const CMTime& frameDuration, const CMTime& presentationTime,
                                                       std::uint32_t frameNumber);

} // namespace CoreMediaIO
