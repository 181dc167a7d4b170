#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

#include "Persistence/Models/App/VideoMetadata/VideoMetadataEx.h"
#include "Persistence/Resources/PersistenceStrings.h"
#include "Platform/Foundation/DateText.h"

namespace Persistence {

namespace {

std::string lowercased(const std::string& text) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// A media time of value / timescale seconds; a timescale that does not fit
// a 32-bit signed integer forms none.
std::optional<MediaTime> mediaTime(const std::optional<std::int64_t>& value,
                                   const std::optional<std::int64_t>& timescale) {
    if (!value || !timescale)
        return std::nullopt;
    return MediaTime::make(*value, *timescale);
}

} // namespace

std::optional<Timecode> VideoMetadataEx::storedStartTimecode() const {
    if (!timecodeFramerate)
        return std::nullopt;
    const auto rate = TimecodeRate::fromText(*timecodeFramerate);
    if (timecodeStartStr)
        return Timecode::parse(*timecodeStartStr, rate);
    if (auto start = mediaTime(timecodeStartValue, timecodeTimescale))
        return Timecode::fromMediaTime(*start, rate);
    return std::nullopt;
}

namespace {
TimecodeRate fallbackRate(const std::optional<std::string>& videoFramerate) {
    if (videoFramerate)
        if (auto video = VideoRate::fromText(*videoFramerate); video && video->timecodeRate().isValid())
            return video->timecodeRate();
    return *TimecodeRate::standard("24");
}
} // namespace

Timecode VideoMetadataEx::effectiveStartTimecode() const {
    if (auto stored = storedStartTimecode())
        return *stored;
    return Timecode::zero(fallbackRate(videoFramerate));
}

Timecode VideoMetadataEx::effectiveEndTimecode() const {
    const auto start = effectiveStartTimecode();
    const auto duration = mediaTime(durationValue, timescale).value_or(MediaTime::zero());
    if (auto length = Timecode::fromMediaTime(duration, start.rate()))
        if (auto end = start.adding(*length))
            return *end;
    return Timecode::zero(fallbackRate(videoFramerate));
}

std::optional<std::string> VideoMetadataEx::captureDateText() const {
    if (!captureDate)
        return std::nullopt;
    // The stored date is already the capture place's wall clock: shown in
    // UTC, so the zone's offset is not applied a second time.
    return Platform::DateText::format(*captureDate, "yyyy-MM-dd | HH:mm", Platform::TimeZone::utc());
}

std::string VideoMetadataEx::videoCodecText() const {
    if (!videoCodec)
        return "-";
    if (videoCodec->size() > 15) {
        for (const char* name : {"H.264", "H.265", "DNXxHD"})
            if (contains(*videoCodec, name))
                return name;
    }
    return *videoCodec;
}

std::string VideoMetadataEx::audioCodecText() const {
    if (hasAudio && audioCodec) {
        if (audioCodec->size() < 16)
            return *audioCodec;
        return contains(*audioCodec, "Linear PCM") ? "Linear PCM" : *audioCodec;
    }
    return localizedString("No Audio");
}

std::string VideoMetadataEx::dimensionsText() const {
    if (!pixelWidth || !pixelHeight)
        return "-";
    if (!rotation || *rotation == 0)
        return std::to_string(*pixelWidth) + "x" + std::to_string(*pixelHeight);
    return std::to_string(*pixelHeight) + "x" + std::to_string(*pixelWidth) + "(" + std::to_string(*rotation) +
           "\u00B0)";
}

std::string VideoMetadataEx::frameRateText() const {
    if (!videoFramerate)
        return "-";
    auto rate = VideoRate::fromText(*videoFramerate);
    if (!rate)
        return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f fps", rate->framesPerSecond());
    return buffer;
}

std::string VideoMetadataEx::sampleRateText() const {
    if (!hasAudio)
        return "";
    if (!sampleRate)
        return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f Hz", *sampleRate);
    return buffer;
}

std::string VideoMetadataEx::channelCountText() const {
    if (!hasAudio)
        return "";
    if (!channelCount)
        return "-";
    return std::to_string(*channelCount) + " Ch";
}

std::optional<std::string> VideoMetadataEx::environmentSymbolName() const {
    if (!environment)
        return std::nullopt;
    const auto text = lowercased(*environment);
    if (text == "interior")
        return std::string("house");
    if (text == "exterior")
        return std::string("mountains.2");
    return std::string("questionmark.circle.dashed");
}

std::optional<std::string> VideoMetadataEx::dayNightSymbolName() const {
    if (!dayNight)
        return std::nullopt;
    const auto text = lowercased(*dayNight);
    if (text == "night")
        return std::string("moon");
    if (text == "day")
        return std::string("sun.max");
    return std::string("questionmark.circle.dashed");
}

} // namespace Persistence
