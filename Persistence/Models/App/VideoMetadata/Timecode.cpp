#include "Persistence/Models/App/VideoMetadata/Timecode.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>

namespace Persistence {

namespace {

using Int128 = __int128;

Int128 gcd128(Int128 a, Int128 b) {
    if (a < 0)
        a = -a;
    if (b < 0)
        b = -b;
    while (b != 0) {
        Int128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

bool fitsInt64(Int128 v) {
    return v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max();
}

// A decimal number filling the whole text.
std::optional<double> decimalNumber(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The fraction closest to a custom rate's seconds per frame, to the thousandth of a frame.
Fraction customFrameDuration(double fps) {
    if (!(fps > 0) || fps > 1e9)
        return {0, 1};
    auto milli = static_cast<std::int64_t>(std::llround(fps * 1000));
    if (milli <= 0)
        return {0, 1};
    return Fraction::make(1000, milli).value_or(Fraction{0, 1});
}

int wholeDigits(double fps) {
    auto whole = static_cast<std::int64_t>(std::floor(std::max(fps, 0.0)));
    int digits = 1;
    while (whole >= 10) {
        whole /= 10;
        ++digits;
    }
    return digits;
}

constexpr std::int64_t maximumDays = 100;

std::optional<std::int64_t> readNumber(std::string_view text) {
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Fraction> Fraction::make(Int128 numerator, Int128 denominator) {
    if (denominator == 0)
        return std::nullopt;
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    Int128 g = gcd128(numerator, denominator);
    if (g > 1) {
        numerator /= g;
        denominator /= g;
    }
    if (!fitsInt64(numerator) || !fitsInt64(denominator))
        return std::nullopt;
    return Fraction{static_cast<std::int64_t>(numerator), static_cast<std::int64_t>(denominator)};
}

std::optional<MediaTime> MediaTime::make(std::int64_t value, std::int64_t timescale) {
    if (timescale <= 0 || timescale > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return MediaTime{value, static_cast<std::int32_t>(timescale), Kind::numeric};
}

// MARK: timecode rates

TimecodeRate TimecodeRate::make(std::string text, Fraction frameDuration, bool dropFrame, int frameDigits) {
    TimecodeRate r;
    r.standardText_ = std::move(text);
    r.frameDuration_ = frameDuration;
    r.dropFrame_ = dropFrame;
    r.frameDigits_ = frameDigits;
    if (frameDuration.numerator > 0) {
        r.fps_ = double(frameDuration.denominator) / double(frameDuration.numerator);
        r.nominal_ = (frameDuration.denominator + frameDuration.numerator - 1) / frameDuration.numerator;
    }
    return r;
}

const std::vector<TimecodeRate>& TimecodeRate::standardRates() {
    static const std::vector<TimecodeRate> rates = {
        make("23.976", {1001, 24000}, false, 2),  make("24", {1, 24}, false, 2),
        make("24.98", {1001, 25000}, false, 2),   make("25", {1, 25}, false, 2),
        make("29.97", {1001, 30000}, false, 2),   make("29.97d", {1001, 30000}, true, 2),
        make("30", {1, 30}, false, 2),            make("30d", {1, 30}, true, 2),
        make("47.952", {1001, 48000}, false, 2),  make("48", {1, 48}, false, 2),
        make("50", {1, 50}, false, 2),            make("59.94", {1001, 60000}, false, 2),
        make("59.94d", {1001, 60000}, true, 2),   make("60", {1, 60}, false, 2),
        make("60d", {1, 60}, true, 2),            make("90p", {1, 90}, false, 2),
        make("95.904", {1001, 96000}, false, 2),  make("96", {1, 96}, false, 2),
        make("100", {1, 100}, false, 2),          make("119.88", {1001, 120000}, false, 3),
        make("119.88d", {1001, 120000}, true, 3), make("120", {1, 120}, false, 3),
        make("120d", {1, 120}, true, 3),
    };
    return rates;
}

std::optional<TimecodeRate> TimecodeRate::standard(std::string_view text) {
    for (const auto& r : standardRates())
        if (r.standardText_ == text)
            return r;
    return std::nullopt;
}

TimecodeRate TimecodeRate::custom(double framesPerSecond) {
    auto r = make("", customFrameDuration(framesPerSecond), false, wholeDigits(framesPerSecond));
    r.fps_ = std::isfinite(framesPerSecond) ? framesPerSecond : 0;
    r.nominal_ = r.frameDuration_.numerator > 0 ? static_cast<std::int64_t>(std::ceil(framesPerSecond - 1e-9)) : 0;
    return r;
}

TimecodeRate TimecodeRate::fromText(std::string_view text) {
    if (auto r = standard(text))
        return *r;
    return custom(decimalNumber(text).value_or(0));
}

std::string TimecodeRate::text() const {
    if (isStandard())
        return standardText_;
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, fps_);
    std::string s(buffer, ec == std::errc() ? end : buffer);
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0";
    return s;
}

// MARK: video rates

namespace {
struct StandardVideoRate {
    const char* text;
    Fraction rate;
    const char* timecodeRate;
};
const std::vector<StandardVideoRate>& standardVideoRates() {
    static const std::vector<StandardVideoRate> rates = {
        {"23.98p", {24000, 1001}, "23.976"}, {"24p", {24, 1}, "24"},          {"25p", {25, 1}, "25"},
        {"25i", {25, 1}, "25"},              {"29.97p", {30000, 1001}, "29.97"}, {"29.97i", {30000, 1001}, "29.97"},
        {"30p", {30, 1}, "30"},              {"47.95p", {48000, 1001}, "47.952"}, {"48p", {48, 1}, "48"},
        {"50p", {50, 1}, "50"},              {"50i", {50, 1}, "50"},          {"59.94p", {60000, 1001}, "59.94"},
        {"59.94i", {60000, 1001}, "59.94"},  {"60p", {60, 1}, "60"},          {"60i", {60, 1}, "60"},
        {"90p", {90, 1}, "90p"},             {"95.9p", {96000, 1001}, "95.904"}, {"96p", {96, 1}, "96"},
        {"100p", {100, 1}, "100"},           {"119.88p", {120000, 1001}, "119.88"}, {"120p", {120, 1}, "120"},
    };
    return rates;
}
} // namespace

std::optional<VideoRate> VideoRate::standard(std::string_view text) {
    for (const auto& r : standardVideoRates())
        if (text == r.text) {
            VideoRate v;
            v.standardText_ = r.text;
            v.timecodeText_ = r.timecodeRate;
            v.fps_ = r.rate.value();
            return v;
        }
    return std::nullopt;
}

VideoRate VideoRate::custom(double framesPerSecond) {
    VideoRate v;
    v.fps_ = std::isfinite(framesPerSecond) ? framesPerSecond : 0;
    return v;
}

std::optional<VideoRate> VideoRate::fromText(std::string_view text) {
    if (auto v = standard(text))
        return v;
    constexpr std::string_view prefix = "fps:";
    if (text.substr(0, prefix.size()) == prefix)
        return custom(decimalNumber(text.substr(prefix.size())).value_or(0));
    return std::nullopt;
}

std::string VideoRate::text() const {
    if (!standardText_.empty())
        return standardText_;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "fps:%.3f", fps_);
    return buffer;
}

TimecodeRate VideoRate::timecodeRate() const {
    if (!timecodeText_.empty())
        return *TimecodeRate::standard(timecodeText_);
    return TimecodeRate::custom(fps_);
}

// MARK: timecodes

namespace {
std::int64_t droppedPerMinute(const TimecodeRate& rate) {
    return rate.isDropFrame() ? rate.nominalFramesPerSecond() / 15 : 0;
}
} // namespace

std::optional<Timecode> Timecode::make(std::int64_t frames, const TimecodeRate& rate) {
    if (!rate.isValid() || frames < 0)
        return std::nullopt;
    const Int128 limit = Int128(rate.nominalFramesPerSecond()) * 86400 * maximumDays;
    if (Int128(frames) >= limit)
        return std::nullopt;
    return Timecode(frames, rate);
}

Timecode Timecode::zero(const TimecodeRate& rate) {
    return Timecode(0, rate);
}

Timecode::Components Timecode::components() const {
    const std::int64_t nominal = std::max<std::int64_t>(rate_.nominalFramesPerSecond(), 1);
    std::int64_t n = frames_;
    if (auto drop = droppedPerMinute(rate_)) {
        const std::int64_t perMinute = nominal * 60 - drop;
        const std::int64_t perTenMinutes = nominal * 600 - drop * 9;
        const std::int64_t tens = n / perTenMinutes;
        const std::int64_t rest = n % perTenMinutes;
        n += drop * 9 * tens + (rest > drop ? drop * ((rest - drop) / perMinute) : 0);
    }
    Components c;
    c.frames = n % nominal;
    std::int64_t totalSeconds = n / nominal;
    c.seconds = static_cast<int>(totalSeconds % 60);
    c.minutes = static_cast<int>((totalSeconds / 60) % 60);
    std::int64_t hours = totalSeconds / 3600;
    c.hours = static_cast<int>(hours % 24);
    c.days = hours / 24;
    return c;
}

std::string Timecode::text() const {
    auto c = components();
    char buffer[96];
    std::string out;
    if (c.days > 0)
        out = std::to_string(c.days) + " ";
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d%c%0*lld", c.hours, c.minutes, c.seconds, rate_.separator(),
                  rate_.frameDigits(), static_cast<long long>(c.frames));
    return out + buffer;
}

std::optional<Timecode> Timecode::parse(std::string_view text, const TimecodeRate& rate) {
    if (!rate.isValid())
        return std::nullopt;
    std::int64_t days = 0;
    if (auto space = text.find(' '); space != std::string_view::npos) {
        auto d = readNumber(text.substr(0, space));
        if (!d)
            return std::nullopt;
        days = *d;
        text = text.substr(space + 1);
    }
    std::int64_t fields[4];
    for (int i = 0; i < 4; ++i) {
        std::size_t end = i < 3 ? text.find_first_of(i < 2 ? ":" : ":;.") : text.size();
        if (end == std::string_view::npos)
            return std::nullopt;
        auto value = readNumber(text.substr(0, end));
        if (!value)
            return std::nullopt;
        fields[i] = *value;
        text = i < 3 ? text.substr(end + 1) : std::string_view{};
    }
    const auto [hours, minutes, seconds, frames] = fields;
    const std::int64_t nominal = rate.nominalFramesPerSecond();
    if (hours >= 24 || minutes >= 60 || seconds >= 60 || frames >= nominal || days >= maximumDays)
        return std::nullopt;
    const std::int64_t drop = droppedPerMinute(rate);
    if (drop > 0 && seconds == 0 && minutes % 10 != 0 && frames < drop)
        return std::nullopt;
    const std::int64_t totalMinutes = (days * 24 + hours) * 60 + minutes;
    const std::int64_t count = (totalMinutes * 60 + seconds) * nominal + frames - drop * (totalMinutes - totalMinutes / 10);
    return make(count, rate);
}

std::optional<Timecode> Timecode::fromMediaTime(const MediaTime& time, const TimecodeRate& rate) {
    if (!time.isNumeric() || time.value < 0 || !rate.isValid())
        return std::nullopt;
    const auto& d = rate.frameDuration();
    // frames = floor(value / timescale / (num / den))
    const Int128 numerator = Int128(time.value) * d.denominator;
    const Int128 denominator = Int128(time.timescale) * d.numerator;
    const Int128 frames = numerator / denominator;
    if (!fitsInt64(frames))
        return std::nullopt;
    return make(static_cast<std::int64_t>(frames), rate);
}

std::optional<Fraction> Timecode::elapsed() const {
    const auto& d = rate_.frameDuration();
    return Fraction::make(Int128(frames_) * d.numerator, d.denominator);
}

std::optional<Timecode> Timecode::addingFrames(std::int64_t frames) const {
    const Int128 sum = Int128(frames_) + frames;
    if (!fitsInt64(sum))
        return std::nullopt;
    return make(static_cast<std::int64_t>(sum), rate_);
}

std::optional<Timecode> Timecode::adding(const Timecode& other) const {
    if (other.rate_ == rate_)
        return addingFrames(other.frames_);
    auto same = other.converted(rate_);
    if (!same)
        return std::nullopt;
    return addingFrames(same->frames_);
}

std::optional<Timecode> Timecode::converted(const TimecodeRate& rate) const {
    auto time = elapsed();
    if (!time || !rate.isValid())
        return std::nullopt;
    const auto& d = rate.frameDuration();
    const Int128 frames = (Int128(time->numerator) * d.denominator) / (Int128(time->denominator) * d.numerator);
    if (!fitsInt64(frames))
        return std::nullopt;
    return make(static_cast<std::int64_t>(frames), rate);
}

} // namespace Persistence
