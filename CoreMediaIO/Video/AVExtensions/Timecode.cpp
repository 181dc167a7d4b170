#include "CoreMediaIO/Video/AVExtensions/Timecode.h"

#include <cmath>
#include <fmt/format.h>
#include <numeric>

#include "CoreMediaIO/Video/AVExtensions/AVAsset.h"

namespace CoreMediaIO {

const std::vector<TimecodeFrameRate>& TimecodeFrameRate::standardRates() {
    static const std::vector<TimecodeFrameRate> rates = {
        {{24000, 1001}, false, "23.976"},  {{24, 1}, false, "24"},           {{25, 1}, false, "25"},
        {{30000, 1001}, false, "29.97"},   {{30000, 1001}, true, "29.97d"},  {{30, 1}, false, "30"},
        {{30, 1}, true, "30d"},            {{48000, 1001}, false, "47.952"}, {{48, 1}, false, "48"},
        {{50, 1}, false, "50"},            {{60000, 1001}, false, "59.94"},  {{60000, 1001}, true, "59.94d"},
        {{60, 1}, false, "60"},            {{60, 1}, true, "60d"},           {{100, 1}, false, "100"},
        {{120000, 1001}, false, "119.88"}, {{120000, 1001}, true, "119.88d"}, {{120, 1}, false, "120"},
        {{120, 1}, true, "120d"},
    };
    return rates;
}

const std::vector<TimecodeFrameRate>& TimecodeFrameRate::videoMetadataRates() {
    static const std::vector<TimecodeFrameRate> rates = [] {
        auto all = standardRates();
        all.push_back({{25000, 1001}, false, "24.98"});
        all.push_back({{96000, 1001}, false, "95.904"});
        all.push_back({{96, 1}, false, "96"});
        return all;
    }();
    return rates;
}

TimecodeFrameRate::TimecodeFrameRate(double fps) : custom_(true), customFPS_(fps) {
    // A fraction with microframe precision.
    fraction_ = {static_cast<std::int64_t>(std::llround(fps * 1000000.0)), 1000000};
    const auto g = std::gcd(fraction_.numerator, fraction_.denominator);
    if (g > 1)
        fraction_ = {fraction_.numerator / g, fraction_.denominator / g};
    text_ = fmt::format("{}", fps);
}

std::optional<TimecodeFrameRate> TimecodeFrameRate::standard(Fraction f, bool drop) {
    if (f.denominator == 0 || f.numerator == 0)
        return std::nullopt;
    const auto g = std::gcd(f.numerator, f.denominator);
    f = {f.numerator / g, f.denominator / g};
    for (const auto& rate : standardRates())
        if (rate.fraction_ == f && rate.drop_ == drop)
            return rate;
    return std::nullopt;
}

std::optional<TimecodeFrameRate> TimecodeFrameRate::standard(const CMTime& frameDuration, bool drop) {
    if (!frameDuration.isValid() || frameDuration.value <= 0)
        return std::nullopt;
    return standard(Fraction{frameDuration.timescale, frameDuration.value}, drop);
}

std::string TimecodeFrameRate::stringValue() const { return text_; }

std::string TimecodeFrameRate::stringValueVerbose() const {
    if (custom_)
        return text_ + " fps";
    auto base = drop_ ? text_.substr(0, text_.size() - 1) : text_;
    return base + (drop_ ? " DF" : " fps");
}

namespace {

int timebase(const TimecodeFrameRate& rate) { return static_cast<int>(std::lround(rate.fps())); }

// Frames dropped per minute by a drop-frame rate (2 at 29.97, 4 at 59.94).
int dropPerMinute(const TimecodeFrameRate& rate) { return rate.isDrop() ? 2 * (timebase(rate) / 30) : 0; }

} // namespace

Timecode Timecode::fromFrames(double totalFrames, const TimecodeFrameRate& rate, int subFramesBase) {
    Timecode tc;
    tc.rate = rate;
    tc.subFramesBase = subFramesBase;
    const double whole = std::floor(totalFrames + 1e-9);
    tc.subFrames = static_cast<int>(std::floor((totalFrames - whole) * subFramesBase + 1e-6));
    auto frames = static_cast<std::int64_t>(whole);
    const int base = std::max(timebase(rate), 1);
    if (const int drop = dropPerMinute(rate)) {
        // Frame number to drop-frame label: add back the numbers skipped.
        const std::int64_t perTenMinutes = std::int64_t(base) * 600 - 9 * drop;
        const std::int64_t perMinute = std::int64_t(base) * 60 - drop;
        const std::int64_t tens = frames / perTenMinutes, rest = frames % perTenMinutes;
        frames += 9 * drop * tens + (rest > drop ? drop * ((rest - drop) / perMinute) : 0);
    }
    tc.frames = static_cast<int>(frames % base);
    std::int64_t secondsTotal = frames / base;
    tc.seconds = static_cast<int>(secondsTotal % 60);
    tc.minutes = static_cast<int>((secondsTotal / 60) % 60);
    const std::int64_t hoursTotal = secondsTotal / 3600;
    tc.hours = static_cast<int>(hoursTotal % 24);
    tc.days = static_cast<int>(hoursTotal / 24);
    return tc;
}

std::set<Timecode::Component> Timecode::invalidComponents() const {
    std::set<Component> out;
    const int base = std::max(timebase(rate), 1);
    if (days < 0 || days >= upperLimitDays)
        out.insert(Component::days);
    if (hours < 0 || hours > 23)
        out.insert(Component::hours);
    if (minutes < 0 || minutes > 59)
        out.insert(Component::minutes);
    if (seconds < 0 || seconds > 59)
        out.insert(Component::seconds);
    if (frames < 0 || frames >= base || (rate.isDrop() && seconds == 0 && minutes % 10 != 0 && frames < dropPerMinute(rate)))
        out.insert(Component::frames);
    if (subFrames < 0 || subFrames >= subFramesBase)
        out.insert(Component::subFrames);
    return out;
}

bool Timecode::isZero() const { return !days && !hours && !minutes && !seconds && !frames && !subFrames; }

double Timecode::totalFrames() const {
    const int base = std::max(timebase(rate), 1);
    const std::int64_t totalMinutes = (std::int64_t(days) * 24 + hours) * 60 + minutes;
    std::int64_t count = (totalMinutes * 60 + seconds) * base + frames;
    if (const int drop = dropPerMinute(rate))
        count -= drop * (totalMinutes - totalMinutes / 10);
    return double(count) + double(subFrames) / subFramesBase;
}

CMTime Timecode::cmTimeValue() const {
    const auto f = rate.rate();
    if (f.numerator <= 0)
        return CMTime::invalid();
    // frames × den / num seconds, at a timescale of num (exact for standard rates).
    if (f.numerator <= INT32_MAX)
        return CMTime::make(static_cast<std::int64_t>(std::llround(totalFrames() * f.denominator)),
                            static_cast<std::int32_t>(f.numerator));
    return CMTime::makeWithSeconds(totalFrames() / rate.fps(), 600000);
}

std::string Timecode::stringValue() const {
    auto text = fmt::format("{:02}:{:02}:{:02}{}{:02}", hours, minutes, seconds, rate.isDrop() ? ";" : ":", frames);
    return days ? fmt::format("{}:{}", days, text) : text;
}

bool Timecode::isUsable() const {
    if (!invalidComponents().empty() || isZero())
        return false;
    const auto time = cmTimeValue();
    return time.value >= 1 && time.timescale >= 1;
}

namespace TimecodeDetection {

TimecodeFrameRate timecodeRate(const AVURLAsset& asset) {
    if (auto track = asset.firstTrack(AVMediaType::timecode))
        for (const auto& d : track->timecodeDescriptions)
            if (auto rate = TimecodeFrameRate::standard(d.frameDuration, d.timecodeFlags & 1))
                return *rate;
    if (auto video = asset.firstTrack(AVMediaType::video)) {
        const double fps = video->nominalFrameRate;
        if (fps > 0 && std::isfinite(fps)) {
            for (const auto& rate : TimecodeFrameRate::standardRates())
                if (!rate.isDrop() && std::abs(rate.fps() - fps) < 0.01 * fps / 10)
                    return rate;
            return TimecodeFrameRate::custom(fps);
        }
    }
    throw TimecodeError(TimecodeError::Code::noFrameRate, "No frame rate could be detected for " + asset.url().filename().string() + ".");
}

Timecode durationTimecode(const AVURLAsset& asset, const std::optional<TimecodeFrameRate>& rate) {
    const auto used = rate ? *rate : timecodeRate(asset);
    const auto duration = asset.duration();
    if (!duration.isValid())
        throw TimecodeError(TimecodeError::Code::noDuration, "The movie has no duration.");
    if (used.fps() < 0.001)
        throw TimecodeError(TimecodeError::Code::outOfBounds, "The frame rate is out of bounds.");
    const double frames = duration.seconds() * used.fps();
    auto tc = Timecode::fromFrames(std::round(frames * 100.0) / 100.0, used);
    return tc;
}

} // namespace TimecodeDetection

} // namespace CoreMediaIO
