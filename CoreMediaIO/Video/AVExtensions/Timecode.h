#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CoreMediaIO/Video/AVExtensions/CMTime.h"
#include "Platform/Foundation/QuilloError.h"

namespace CoreMediaIO {

class AVURLAsset;

// A timecode rate: one of the standard rates (drop-frame ones among them) or a custom number of frames per second.
class TimecodeFrameRate {
public:
    struct Fraction {
        std::int64_t numerator = 0, denominator = 1;
        bool operator==(const Fraction&) const = default;
    };

    static const std::vector<TimecodeFrameRate>& standardRates();
    // The standard rates and the three more that video metadata names (24.98, 95.904, 96);
    // detection keeps to the standard ones.
    static const std::vector<TimecodeFrameRate>& videoMetadataRates();
    static TimecodeFrameRate custom(double fps) { return TimecodeFrameRate(fps); }
    // The standard rate whose frame duration (or fraction) this is.
    static std::optional<TimecodeFrameRate> standard(const CMTime& frameDuration, bool drop);
    static std::optional<TimecodeFrameRate> standard(Fraction fraction, bool drop);

    bool isCustom() const { return custom_; }
    bool isDrop() const { return drop_; }
    Fraction rate() const { return fraction_; }
    double fps() const { return double(fraction_.numerator) / double(fraction_.denominator); }
    // "29.97d", "25"; a custom rate prints its number.
    std::string stringValue() const;
    // "29.97 DF", "25 fps".
    std::string stringValueVerbose() const;
    bool operator==(const TimecodeFrameRate& other) const {
        return custom_ == other.custom_ && drop_ == other.drop_ && fraction_ == other.fraction_ &&
               (!custom_ || customFPS_ == other.customFPS_);
    }

private:
    TimecodeFrameRate(Fraction f, bool drop, std::string text) : fraction_(f), drop_(drop), text_(std::move(text)) {}
    explicit TimecodeFrameRate(double fps);
    Fraction fraction_;
    bool drop_ = false;
    bool custom_ = false;
    double customFPS_ = 0;
    std::string text_;
};

class TimecodeError : public Platform::QuilloError {
public:
    enum class Code { outOfBounds, noFrameRate, noDuration };
    explicit TimecodeError(Code code, const std::string& text) : QuilloError(text), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

struct Timecode {
    enum class Component { days, hours, minutes, seconds, frames, subFrames };

    int days = 0, hours = 0, minutes = 0, seconds = 0, frames = 0, subFrames = 0;
    TimecodeFrameRate rate = TimecodeFrameRate::standardRates().front();
    int subFramesBase = 100;
    int upperLimitDays = 1; // 24 hours

    // The timecode of a frame count (fractional frames become subframes).
    static Timecode fromFrames(double totalFrames, const TimecodeFrameRate& rate, int subFramesBase = 100);
    std::set<Component> invalidComponents() const;
    bool isZero() const;
    double totalFrames() const;
    CMTime cmTimeValue() const;
    // "HH:MM:SS:FF" (";" before the frames for drop-frame), "D:" first when days.
    std::string stringValue() const;
    // Not out of range, not zero, and at least one unit of a positive timescale long.
    bool isUsable() const;
};

// What the timecode library detects on a movie.
namespace TimecodeDetection {
// The timecode track's declared rate, else the video track's frame rate.
TimecodeFrameRate timecodeRate(const AVURLAsset& asset);
// The movie's length as a timecode at `rate`, or at the detected rate. Throws TimecodeError.
Timecode durationTimecode(const AVURLAsset& asset, const std::optional<TimecodeFrameRate>& rate);
} // namespace TimecodeDetection

} // namespace CoreMediaIO
