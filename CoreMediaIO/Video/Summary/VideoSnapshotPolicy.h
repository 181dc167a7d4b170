#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "Core/Image/CGImage.h"
#include "CoreMediaIO/Video/AVExtensions/CMTime.h"

namespace CoreMediaIO {

// At which times of a video the summary writer takes its snapshots.
struct VideoSnapshotPolicy {
    // For a video strictly longer than durationAbove seconds, a snapshot every snapshotInterval seconds.
    struct By {
        double durationAbove = 0;
        double snapshotInterval = 0;
    };
    // A frame chosen beforehand; without an image the frame decoded at that time is taken.
    struct ComputedFrame {
        CMTime time;
        Core::CGImageRef image;
    };
    struct Using {
        std::vector<ComputedFrame> computedFrames;
    };

    static VideoSnapshotPolicy by(double durationAbove, double snapshotInterval) { return {By{durationAbove, snapshotInterval}}; }
    static VideoSnapshotPolicy usingFrames(std::vector<ComputedFrame> computedFrames) { return {Using{std::move(computedFrames)}}; }

    std::variant<By, Using> value;
};

namespace VideoSnapshotPolicies {

// Over an hour every 20 s, over 10 minutes every 10 s, over a minute every 2 s, else every 0.5 s.
const std::vector<VideoSnapshotPolicy>& defaultList();

// The interval of the first `by` entry whose threshold is below the duration; none when no entry matches.
std::optional<double> matchingInterval(const std::vector<VideoSnapshotPolicy>& policies, double duration);
double interval(const std::vector<VideoSnapshotPolicy>& policies, double duration, double fallbackInterval);
// Times k × interval up to the duration, with the duration itself appended when the last time falls short of it.
std::vector<double> timeGrid(double duration, double interval);
// Zero below a minute, unlimited above two hours, else half the interval (timescale 100).
CMTime generationTolerance(const std::vector<VideoSnapshotPolicy>& policies, double duration, double fallbackInterval);

struct ScheduledSnapshot {
    double time = 0;
    // Set for a supplied frame.
    std::optional<VideoSnapshotPolicy::ComputedFrame> frame;
};
// Supplied frames inside the video, with the grid of a matching `by` entry around them, in time order.
std::vector<ScheduledSnapshot> schedule(const std::vector<VideoSnapshotPolicy>& policies, double duration,
                                        double fallbackInterval);

} // namespace VideoSnapshotPolicies
} // namespace CoreMediaIO
