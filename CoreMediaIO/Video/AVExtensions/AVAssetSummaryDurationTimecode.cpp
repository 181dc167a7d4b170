#include "CoreMediaIO/Video/AVExtensions/AVAssetSummaryDurationTimecode.h"

#include <cmath>
#include <cstdlib>

#include "CoreMediaIO/TavikCoreMediaIOModule.h"

namespace CoreMediaIO {

bool isUsableFrameRate(const TimecodeFrameRate& rate) {
    const auto f = rate.rate();
    if (f.denominator == 0)
        return false;
    const double value = double(f.numerator) / double(f.denominator);
    return std::isfinite(value) && value >= kMinimumUsableFrameRate;
}

std::optional<TimecodeFrameRate> nominalTimecodeFrameRate(const AVURLAsset& asset) {
    auto video = asset.firstTrack(AVMediaType::video);
    if (!video || !(video->nominalFrameRate > 0) || !std::isfinite(video->nominalFrameRate))
        return std::nullopt;
    return TimecodeFrameRate::custom(video->nominalFrameRate);
}

std::optional<TimecodeFrameRate> declaredTimecodeFrameRate(const AVURLAsset& asset) {
    auto track = asset.firstTrack(AVMediaType::timecode);
    if (!track)
        return std::nullopt;
    for (const auto& d : track->timecodeDescriptions) {
        if (d.mediaSubType != 0x746D6364)
            continue;
        const auto& duration = d.frameDuration;
        if (!duration.isValid() || duration.value <= 0 || duration.timescale <= 0)
            continue;
        if (auto standard = TimecodeFrameRate::standard(duration, d.timecodeFlags & 1); standard && isUsableFrameRate(*standard))
            return standard;
        const double fps = double(duration.timescale) / double(duration.value);
        if (std::isfinite(fps) && fps >= kMinimumUsableFrameRate)
            return TimecodeFrameRate::custom(fps);
    }
    return std::nullopt;
}

std::optional<Timecode> summaryDurationTimecode(const AVURLAsset& asset, const TimecodeDetector& detector) {
    auto log = mediaLogger();
    std::optional<Timecode> detected;
    try {
        detected = detector.duration(asset, std::nullopt);
    } catch (const std::exception& first) {
        if (auto nominal = nominalTimecodeFrameRate(asset)) {
            try {
                detected = detector.duration(asset, *nominal);
            } catch (const std::exception&) {
                log->logMessage(Platform::LogLevel::warning,
                                std::string("AVAsset | duration timecode detection failed: ") + first.what());
            }
        } else {
            log->logMessage(Platform::LogLevel::warning,
                            std::string("AVAsset | duration timecode detection failed: ") + first.what());
        }
    }
    if (detected) {
        if (detected->isUsable())
            return detected;
        log->logMessage(Platform::LogLevel::warning, "AVAsset | duration timecode detection answered an unusable value (" +
                                                         detected->stringValue() + "), trying the declared cadences");
    }
    std::vector<TimecodeFrameRate> candidates;
    if (auto declared = declaredTimecodeFrameRate(asset))
        candidates.push_back(*declared);
    if (auto nominal = nominalTimecodeFrameRate(asset))
        candidates.push_back(*nominal);
    for (const auto& candidate : candidates) {
        try {
            auto tc = detector.duration(asset, candidate);
            if (!tc.isUsable())
                continue;
            log->logMessage(Platform::LogLevel::debug,
                            "AVAsset | duration timecode derived from the declared cadence " + candidate.stringValue());
            return tc;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

TimecodeFrameRate timecodeRate(const AVURLAsset& asset, bool fallbackToNominal, const TimecodeDetector& detector) {
    try {
        auto rate = detector.rate(asset);
        if (rate.isCustom() && rate.fps() < kMinimumDetectedCustomRate)
            throw TimecodeError(TimecodeError::Code::outOfBounds, "The detected frame rate is out of bounds.");
        return rate;
    } catch (...) {
        if (fallbackToNominal)
            if (auto nominal = nominalTimecodeFrameRate(asset))
                return *nominal;
        throw;
    }
}

TimecodeFrameRate videoRate(const AVURLAsset& asset, bool fallbackToNominal, const TimecodeDetector& detector) {
    try {
        auto rate = detector.rate(asset);
        if (rate.isCustom() && rate.fps() < kMinimumDetectedCustomRate)
            throw TimecodeError(TimecodeError::Code::outOfBounds, "The detected frame rate is out of bounds.");
        if (rate.isDrop())
            if (auto nonDrop = TimecodeFrameRate::standard(rate.rate(), false))
                return *nonDrop;
        return rate;
    } catch (...) {
        if (fallbackToNominal)
            if (auto nominal = nominalTimecodeFrameRate(asset))
                return *nominal;
        throw;
    }
}

Timecode detectedDurationTimecode(const AVURLAsset& asset, bool fallbackToNominal, const TimecodeDetector& detector) {
    try {
        return detector.duration(asset, std::nullopt);
    } catch (...) {
        auto first = std::current_exception();
        if (fallbackToNominal)
            if (auto nominal = nominalTimecodeFrameRate(asset)) {
                try {
                    return detector.duration(asset, *nominal);
                } catch (...) {
                }
            }
        std::rethrow_exception(first);
    }
}

std::optional<TimecodeFrameRate> parseTimecodeRate(const std::string& input) {
    auto begin = input.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::nullopt;
    auto text = input.substr(begin, input.find_last_not_of(" \t\r\n") - begin + 1);
    for (const auto& rate : TimecodeFrameRate::standardRates())
        if (text == rate.stringValue() || text == rate.stringValueVerbose())
            return isUsableFrameRate(rate) ? std::optional(rate) : std::nullopt;
    bool drop = false;
    if (!text.empty() && text.back() == 'd') {
        drop = true;
        text.pop_back();
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || !end || *end != '\0' || !std::isfinite(value) || value < 1.0)
        return std::nullopt;
    // Fraction with 18 significant digits, reduced by the library.
    const std::int64_t denominator = 1000000000LL;
    const auto numerator = static_cast<std::int64_t>(std::llround(value * double(denominator)));
    if (auto standard = TimecodeFrameRate::standard(TimecodeFrameRate::Fraction{numerator, denominator}, drop); standard && isUsableFrameRate(*standard))
        return standard;
    // Decimal forms of 1001 rates ("29.97") name the standard rate too.
    for (const auto& rate : TimecodeFrameRate::standardRates())
        if (rate.isDrop() == drop && std::abs(rate.fps() - value) < 0.0005 && !rate.stringValue().empty() &&
            std::abs(std::strtod(rate.stringValue().c_str(), nullptr) - value) < 1e-9)
            return rate;
    return TimecodeFrameRate::custom(value);
}

} // namespace CoreMediaIO
