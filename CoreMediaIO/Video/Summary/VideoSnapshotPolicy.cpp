#include "CoreMediaIO/Video/Summary/VideoSnapshotPolicy.h"

#include <algorithm>
#include <cmath>

namespace CoreMediaIO::VideoSnapshotPolicies {

const std::vector<VideoSnapshotPolicy>& defaultList() {
    static const std::vector<VideoSnapshotPolicy> list{VideoSnapshotPolicy::by(3600, 20), VideoSnapshotPolicy::by(600, 10),
                                                       VideoSnapshotPolicy::by(60, 2), VideoSnapshotPolicy::by(0, 0.5)};
    return list;
}

std::optional<double> matchingInterval(const std::vector<VideoSnapshotPolicy>& policies, double duration) {
    for (const auto& policy : policies)
        if (const auto* by = std::get_if<VideoSnapshotPolicy::By>(&policy.value); by && by->durationAbove < duration)
            return by->snapshotInterval;
    return std::nullopt;
}

double interval(const std::vector<VideoSnapshotPolicy>& policies, double duration, double fallbackInterval) {
    return matchingInterval(policies, duration).value_or(fallbackInterval);
}

std::vector<double> timeGrid(double duration, double interval) {
    std::vector<double> times;
    if (!(interval > 0)) {
        times.push_back(0);
        if (duration > 0)
            times.push_back(duration);
        return times;
    }
    for (std::uint64_t k = 0;; ++k) {
        const double t = static_cast<double>(k) * interval;
        if (!(t <= duration))
            break;
        times.push_back(t);
    }
    if (times.empty())
        times.push_back(0);
    if (duration - times.back() > interval / 1000)
        times.push_back(duration);
    return times;
}

CMTime generationTolerance(const std::vector<VideoSnapshotPolicy>& policies, double duration, double fallbackInterval) {
    if (duration < 60)
        return CMTime::zero();
    if (duration > 7200)
        return {0, 0, CMTime::valid | CMTime::positiveInfinity, 0};
    return CMTime::makeWithSeconds(interval(policies, duration, fallbackInterval) / 2, 100);
}

std::vector<ScheduledSnapshot> schedule(const std::vector<VideoSnapshotPolicy>& policies, double duration,
                                        double fallbackInterval) {
    const auto matched = matchingInterval(policies, duration);
    const double step = matched.value_or(fallbackInterval);
    std::vector<ScheduledSnapshot> supplied;
    for (const auto& policy : policies)
        if (const auto* frames = std::get_if<VideoSnapshotPolicy::Using>(&policy.value))
            for (const auto& frame : frames->computedFrames) {
                const double t = frame.time.seconds();
                if (t >= 0 && t <= duration)
                    supplied.push_back({t, frame});
            }
    const auto byTime = [](const ScheduledSnapshot& a, const ScheduledSnapshot& b) { return a.time < b.time; };
    std::stable_sort(supplied.begin(), supplied.end(), byTime);
    std::vector<ScheduledSnapshot> out;
    if (supplied.empty()) {
        for (const double t : timeGrid(duration, step))
            out.push_back({t, std::nullopt});
        return out;
    }
    out = supplied;
    if (matched) {
        const double near = std::max(0.0, step / 1000);
        for (const double t : timeGrid(duration, step)) {
            const bool replaced = std::any_of(supplied.begin(), supplied.end(),
                                              [&](const ScheduledSnapshot& s) { return std::abs(s.time - t) <= near; });
            if (!replaced)
                out.push_back({t, std::nullopt});
        }
        std::stable_sort(out.begin(), out.end(), byTime);
    }
    return out;
}

} // namespace CoreMediaIO::VideoSnapshotPolicies
