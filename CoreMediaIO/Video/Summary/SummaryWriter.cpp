#include "CoreMediaIO/Video/Summary/SummaryWriter.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "CoreMediaIO/TavikCoreMediaIOModule.h"

namespace CoreMediaIO {

namespace {

// The platform's conversion: half away from zero.
CMTime converted(const CMTime& time, std::int32_t timescale) {
    if (!time.isValid() || time.timescale == timescale)
        return time;
    const long double value = static_cast<long double>(time.value) * timescale / time.timescale;
    return CMTime::make(static_cast<std::int64_t>(std::llround(value)), timescale);
}

std::string decimal(double seconds) {
    auto text = fmt::format("{}", seconds);
    if (text.find_first_of(".en") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

std::vector<double> SummaryWriterSettings::snapshotTimes(double forDuration) const {
    return VideoSnapshotPolicies::timeGrid(
        forDuration, VideoSnapshotPolicies::interval(snapshotPolicies, forDuration, captureInterval));
}

CMTime SummaryWriterSettings::generationTolerance(double forDuration) const {
    return VideoSnapshotPolicies::generationTolerance(snapshotPolicies, forDuration, captureInterval);
}

std::vector<SummarySnapshot> SummaryWriterSettings::getSnapshots(const CMTime& duration) const {
    auto log = mediaLogger();
    const double seconds = duration.seconds();
    const std::int32_t timescale = duration.timescale > 0 ? duration.timescale : 600;
    std::vector<SummarySnapshot> kept;
    std::size_t requested = 0;
    for (const auto& policy : snapshotPolicies) {
        const auto* frames = std::get_if<VideoSnapshotPolicy::Using>(&policy.value);
        if (!frames)
            continue;
        requested += frames->computedFrames.size();
        for (const auto& frame : frames->computedFrames) {
            const auto time = converted(frame.time, timescale);
            if (time.isValid() && time.value < duration.value) {
                kept.push_back({time, frame.image});
            } else {
                log->logMessage(Platform::LogLevel::warning,
                                "SummaryWriter | requested frame at " + decimal(frame.time.seconds()) +
                                    "s is at or past the video duration (" + decimal(seconds) + "s) and was dropped");
            }
        }
    }
    const auto bySeconds = [](const SummarySnapshot& a, const SummarySnapshot& b) { return a.time.seconds() < b.time.seconds(); };
    if (!kept.empty()) {
        std::stable_sort(kept.begin(), kept.end(), bySeconds);
        const auto matched = VideoSnapshotPolicies::matchingInterval(snapshotPolicies, seconds);
        if (!matched)
            return kept;
        const double near = *matched > 0 ? *matched / 1000 : 0;
        std::vector<SummarySnapshot> all = kept;
        for (const double g : VideoSnapshotPolicies::timeGrid(seconds, *matched)) {
            const bool supplied = std::any_of(kept.begin(), kept.end(), [&](const SummarySnapshot& s) {
                return std::abs(s.time.seconds() - g) <= near;
            });
            if (!supplied)
                all.push_back({CMTime::makeWithSeconds(g, timescale), nullptr});
        }
        std::stable_sort(all.begin(), all.end(), bySeconds);
        return all;
    }
    if (requested > 0)
        log->logMessage(Platform::LogLevel::warning,
                        fmt::format("SummaryWriter | all {} requested frame(s) fell outside the video: falling back to "
                                    "the striding grid, the supplied images are discarded",
                                    requested));
    std::vector<SummarySnapshot> grid;
    for (const double g : snapshotTimes(seconds))
        grid.push_back({CMTime::makeWithSeconds(g, timescale), nullptr});
    return grid;
}

CMTime timecodeFrameDuration(const TimecodeFrameRate& rate) {
    const auto fraction = rate.rate();
    if (rate.isCustom()) {
        const auto scaled = static_cast<std::int64_t>(rate.fps() * 10000);
        if (scaled < 1 || scaled > INT32_MAX)
            return CMTime::invalid();
        return CMTime::make(10000, static_cast<std::int32_t>(scaled));
    }
    if (fraction.denominator == 1001)
        return CMTime::make(1001, static_cast<std::int32_t>(fraction.numerator));
    const auto timescale = fraction.numerator * 100 / std::max<std::int64_t>(fraction.denominator, 1);
    return CMTime::make(100, static_cast<std::int32_t>(timescale));
}

TimecodeSampleBuffer makeTimecodeSampleBuffer(const Timecode& timecode, const CMTime& presentationTime,
                                              const CMTime& frameDuration) {
    const double frames = std::floor(timecode.totalFrames());
    if (!(frames >= 0) || frames > 4294967295.0)
        throw TimecodeError(TimecodeError::Code::outOfBounds, "The timecode's frame count does not fit in 32 bits.");
    const auto n = static_cast<std::uint32_t>(frames);
    TimecodeFormatDescription description;
    description.mediaSubType = kTimecode32Subtype;
    description.frameDuration = timecodeFrameDuration(timecode.rate);
    description.frameQuanta = static_cast<std::uint32_t>(std::ceil(timecode.rate.fps() - 1e-9));
    description.timecodeFlags = (timecode.upperLimitDays == 1 ? kTimecode24HourMaxFlag : 0) |
                                (timecode.rate.isDrop() ? kTimecodeDropFrameFlag : 0);
    auto sample = makeTimecodeSample(description, frameDuration, presentationTime, n);
    if (!sample)
        throw TimecodeError(TimecodeError::Code::outOfBounds, "The timecode sample cannot be made.");
    return *sample;
}

} // namespace CoreMediaIO
