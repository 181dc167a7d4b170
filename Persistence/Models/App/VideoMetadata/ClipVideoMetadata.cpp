#include "Persistence/Models/App/VideoMetadata/ClipVideoMetadata.h"

#include <cmath>
#include <limits>

namespace Persistence {

std::optional<VideoStreamType> videoStreamTypeFromCode(std::int64_t code) {
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 99:
        return static_cast<VideoStreamType>(code);
    default:
        return std::nullopt;
    }
}

std::optional<std::string> LutMetadata::descriptionText() const {
    if (const auto* r = std::get_if<Referenced>(&value))
        return r->name;
    if (const auto* t = std::get_if<TransferCharacteristics>(&value))
        return "TC:" + t->name + "|" + t->colorPrimaries + "|" + t->codingEquations;
    return std::nullopt;
}

std::optional<VideoPlaybackProperties> VideoMetadata::makeStartTimecode() const {
    if (!duration || !fps)
        return std::nullopt;
    std::optional<TimecodeRate> matched;
    for (const auto& rate : TimecodeRate::standardRates()) {
        if (rate.isDropFrame())
            continue;
        const bool fractional = rate.frameDuration().numerator != 1;
        if (fractional ? std::fabs(rate.framesPerSecond() - *fps) < 0.01 : rate.framesPerSecond() == *fps) {
            matched = rate;
            break;
        }
    }
    return VideoPlaybackProperties{streamType, duration, startTimecode, matched.value_or(TimecodeRate::custom(*fps))};
}

std::optional<Timecode> VideoMetadata::endTimecode() const {
    if (!startTimecode)
        return std::nullopt;
    if (frameCount && *frameCount != 0) {
        if (*frameCount - 1 > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return startTimecode->addingFrames(static_cast<std::int64_t>(*frameCount - 1));
    }
    if (duration) {
        auto length = Timecode::fromMediaTime(*duration, startTimecode->rate());
        if (!length)
            return std::nullopt;
        return startTimecode->adding(*length);
    }
    return std::nullopt;
}

} // namespace Persistence
