#pragma once

#include <functional>
#include <optional>
#include <string>

#include "CoreMediaIO/Video/AVExtensions/AVAsset.h"
#include "CoreMediaIO/Video/AVExtensions/Timecode.h"

namespace CoreMediaIO {

constexpr double kMinimumUsableFrameRate = 1.0;
constexpr double kMinimumDetectedCustomRate = 0.001;

// The timecode library's detection, replaceable in tests.
struct TimecodeDetector {
    std::function<Timecode(const AVURLAsset&, const std::optional<TimecodeFrameRate>&)> duration =
        TimecodeDetection::durationTimecode;
    std::function<TimecodeFrameRate(const AVURLAsset&)> rate = TimecodeDetection::timecodeRate;
};

std::optional<TimecodeFrameRate> nominalTimecodeFrameRate(const AVURLAsset& asset);
std::optional<TimecodeFrameRate> declaredTimecodeFrameRate(const AVURLAsset& asset);
// The movie's length as a usable timecode, trying the declared and nominal
// cadences when detection fails; never throws.
std::optional<Timecode> summaryDurationTimecode(const AVURLAsset& asset, const TimecodeDetector& detector = {});
TimecodeFrameRate timecodeRate(const AVURLAsset& asset, bool fallbackToNominal, const TimecodeDetector& detector = {});
// The video rate (never drop-frame).
TimecodeFrameRate videoRate(const AVURLAsset& asset, bool fallbackToNominal, const TimecodeDetector& detector = {});
Timecode detectedDurationTimecode(const AVURLAsset& asset, bool fallbackToNominal, const TimecodeDetector& detector = {});

bool isUsableFrameRate(const TimecodeFrameRate& rate);
std::optional<TimecodeFrameRate> parseTimecodeRate(const std::string& text);

} // namespace CoreMediaIO
