#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Image/CGImage.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "CoreMediaIO/Video/AVExtensions/CMTime.h"
#include "CoreMediaIO/Video/AVExtensions/Timecode.h"
#include "CoreMediaIO/Video/Proxy/StartTimecode.h"
#include "CoreMediaIO/Video/Summary/VideoSnapshotPolicy.h"
#include "Platform/Foundation/Cancellation.h"

namespace CoreMediaIO {

// A snapshot of a summary: a time to decode, or a frame supplied with its image.
struct SummarySnapshot {
    CMTime time;
    Core::CGImageRef image;
};

struct SummaryWriterSettings {
    std::string format;
    std::string preset;
    double captureInterval = 0;
    std::uint32_t orientation = 1;
    Core::ThumbnailsSize maxThumbnailSize = Core::ThumbnailsSize::medium;
    std::vector<VideoSnapshotPolicy> snapshotPolicies;

    // The snapshots of a source of this duration, ascending; logs what it drops, never fails.
    std::vector<SummarySnapshot> getSnapshots(const CMTime& duration) const;
    // The striding grid, in seconds.
    std::vector<double> snapshotTimes(double forDuration) const;
    // How far a decoded snapshot may lie from its time.
    CMTime generationTolerance(double forDuration) const;
};

// What every summary-movie writer offers.
class SummaryWriter {
public:
    virtual ~SummaryWriter() = default;
    // Writes the whole summary file; throws the writer's errors.
    virtual void createSummary(const Platform::CancellationToken& cancellation) = 0;
    virtual std::string engineName() const = 0;
};

// The frame duration of a timecode rate, unreduced: 1001/30000 at 29.97, 100/2500 at 25,
// 10000/(x × 10000) for a custom rate x.
CMTime timecodeFrameDuration(const TimecodeFrameRate& rate);
// One 'tmcd' sample holding the timecode's whole frame count big-endian. Throws TimecodeError for a
// count outside 32 bits.
TimecodeSampleBuffer makeTimecodeSampleBuffer(const Timecode& timecode, const CMTime& presentationTime,
                                              const CMTime& frameDuration);

inline constexpr std::uint32_t kTimecode24HourMaxFlag = 2;

} // namespace CoreMediaIO
