#pragma once

// Media times and timecodes of video clips: rational times, the video and
// timecode frame rates with their stored texts, and timecodes (drop-frame
// counting included) with their text form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Persistence {

// A positive-denominator fraction in lowest terms.
struct Fraction {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
    // None when the denominator is zero or the reduced terms do not fit.
    static std::optional<Fraction> make(__int128 numerator, __int128 denominator);
    double value() const { return double(numerator) / double(denominator); }
    friend bool operator==(const Fraction&, const Fraction&) = default;
};

// A time as value / timescale seconds, or one of the non-numeric times.
struct MediaTime {
    enum class Kind { numeric, indefinite, positiveInfinity, negativeInfinity };
    std::int64_t value = 0;
    std::int32_t timescale = 1;
    Kind kind = Kind::numeric;

    static MediaTime zero() { return {}; }
    static MediaTime indefinite() { return {0, 0, Kind::indefinite}; }
    // None when the timescale does not fit a 32-bit signed integer or is not positive.
    static std::optional<MediaTime> make(std::int64_t value, std::int64_t timescale);
    bool isNumeric() const { return kind == Kind::numeric && timescale > 0; }
    double seconds() const { return isNumeric() ? double(value) / double(timescale) : 0; }
    friend bool operator==(const MediaTime&, const MediaTime&) = default;
};

// The rate at which a timecode counts frames. The standard rates have a
// text of their own ("23.976", "29.97d", ...); any other rate is written as
// the shortest decimal text of its frames per second ("12.5", "30.0").
class TimecodeRate {
public:
    // Exact match of a standard text, else the rate the text reads as a
    // decimal number (0 when it is none; such a rate forms no timecode).
    static TimecodeRate fromText(std::string_view text);
    static std::optional<TimecodeRate> standard(std::string_view text);
    static TimecodeRate custom(double framesPerSecond);
    static const std::vector<TimecodeRate>& standardRates();

    std::string text() const;
    // Seconds per frame.
    const Fraction& frameDuration() const { return frameDuration_; }
    double framesPerSecond() const { return fps_; }
    bool isDropFrame() const { return dropFrame_; }
    char separator() const { return dropFrame_ ? ';' : ':'; }
    int frameDigits() const { return frameDigits_; }
    // Frames counted in one timecode second (24 for 23.976).
    std::int64_t nominalFramesPerSecond() const { return nominal_; }
    bool isStandard() const { return !standardText_.empty(); }
    // A rate at which timecodes can be formed.
    bool isValid() const { return nominal_ > 0 && frameDuration_.numerator > 0; }

    friend bool operator==(const TimecodeRate& a, const TimecodeRate& b) {
        return a.standardText_ == b.standardText_ && a.frameDuration_ == b.frameDuration_ &&
               a.dropFrame_ == b.dropFrame_ && a.fps_ == b.fps_;
    }

private:
    TimecodeRate() = default;
    static TimecodeRate make(std::string text, Fraction frameDuration, bool dropFrame, int frameDigits);

    std::string standardText_;
    Fraction frameDuration_{0, 1};
    double fps_ = 0;
    bool dropFrame_ = false;
    int frameDigits_ = 2;
    std::int64_t nominal_ = 0;
};

// The frame rate of a clip's video. The standard rates have a text of their
// own ("23.98p", "25i", ...); any other is written "fps:%.3f".
class VideoRate {
public:
    // A standard text, or "fps:" and a decimal number (0 when the rest is
    // none); none for any other text.
    static std::optional<VideoRate> fromText(std::string_view text);
    static std::optional<VideoRate> standard(std::string_view text);
    static VideoRate custom(double framesPerSecond);

    std::string text() const;
    double framesPerSecond() const { return fps_; }
    // The non-drop timecode rate that stands for it: the table's for a
    // standard rate, else the timecode rate of the same value.
    TimecodeRate timecodeRate() const;

    friend bool operator==(const VideoRate&, const VideoRate&) = default;

private:
    std::string standardText_;
    std::string timecodeText_;
    double fps_ = 0;
};

// A position counted in frames from 00:00:00:00 at a timecode rate; fewer
// than 100 days.
class Timecode {
public:
    struct Components {
        std::int64_t days = 0;
        int hours = 0;
        int minutes = 0;
        int seconds = 0;
        std::int64_t frames = 0;
    };

    // None when the rate forms no timecode or the count is out of range.
    static std::optional<Timecode> make(std::int64_t frames, const TimecodeRate& rate);
    static Timecode zero(const TimecodeRate& rate);
    // "[days ]HH:MM:SS[:;]FF"; none when a field is out of range at the rate
    // (a frame that drop-frame counting skips included).
    static std::optional<Timecode> parse(std::string_view text, const TimecodeRate& rate);
    // The frame the time falls in; none for a non-numeric or negative time.
    static std::optional<Timecode> fromMediaTime(const MediaTime& time, const TimecodeRate& rate);

    std::int64_t frameCount() const { return frames_; }
    const TimecodeRate& rate() const { return rate_; }
    Components components() const;
    std::string text() const;
    // Elapsed time from zero: frames times the frame duration, in lowest terms.
    std::optional<Fraction> elapsed() const;

    std::optional<Timecode> addingFrames(std::int64_t frames) const;
    // Both at this timecode's rate (the other is converted when it is not).
    std::optional<Timecode> adding(const Timecode& other) const;
    // The same elapsed time at another rate.
    std::optional<Timecode> converted(const TimecodeRate& rate) const;

    friend bool operator==(const Timecode&, const Timecode&) = default;

private:
    Timecode(std::int64_t frames, TimecodeRate rate) : frames_(frames), rate_(std::move(rate)) {}
    std::int64_t frames_ = 0;
    TimecodeRate rate_;
};

} // namespace Persistence
