#include "CoreMediaIO/Video/VideoMetadata.h"

#include <cmath>
#include <cstdio>

namespace CoreMediaIO {

namespace {

const TimecodeFrameRate& standardRate(const std::string& text) {
    for (const auto& rate : TimecodeFrameRate::videoMetadataRates())
        if (rate.stringValue() == text)
            return rate;
    throw std::logic_error("no standard timecode rate " + text);
}

struct Candidate {
    const char* rate;
    bool drop;
    double value;
    bool exact;
};

// In the order they are tried; fractional rates match within 0.01 of the listed constant.
constexpr Candidate candidates[] = {
    {"23.976", false, 23.97, false},  {"24", false, 24, true},          {"24.98", false, 24.98, false},
    {"25", false, 25, true},          {"29.97", false, 29.97, false},   {"29.97d", true, 29.97, false},
    {"30", false, 30, true},          {"30d", true, 30, true},          {"47.952", false, 47.95, false},
    {"48", false, 48, true},          {"50", false, 50, true},          {"59.94", false, 59.94, false},
    {"59.94d", true, 59.94, false},   {"60", false, 60, true},          {"60d", true, 60, true},
    {"95.904", false, 95.9, false},   {"96", false, 96, true},          {"100", false, 100, true},
    {"119.88", false, 119.88, false}, {"119.88d", true, 119.88, false}, {"120", false, 120, true},
    {"120d", true, 120, true},
};

std::string rotationText(const std::optional<Core::Rotation90>& rotation) {
    if (!rotation)
        return "-";
    switch (*rotation) {
    case Core::Rotation90::rotation90: return "90°";
    case Core::Rotation90::rotation180: return "180°";
    case Core::Rotation90::rotation270: return "270°";
    case Core::Rotation90::noRotation: return "-";
    }
    return "-";
}

Timecode adding(const Timecode& start, double frames) {
    return Timecode::fromFrames(start.totalFrames() + frames, start.rate, start.subFramesBase);
}

} // namespace

std::optional<std::string> LutMetadata::lutName() const {
    if (const auto* r = std::get_if<Referenced>(&value))
        return r->name;
    if (const auto* t = std::get_if<TransferCharacteristics>(&value))
        return "TF:" + t->name + "|" + t->colorPrimaries + "|" + t->codingEquations;
    return std::nullopt;
}

std::string displayName(VideoCodec codec) {
    static const char* const names[] = {"H.264",
                                        "H.265/HEVC",
                                        "MPEG-4 Video",
                                        "DVC Pal",
                                        "DVC Pro HD",
                                        "MPEG-1",
                                        "MPEG-2",
                                        "MPEG-2 Transport Stream",
                                        "Apple ProRes 422",
                                        "Apple ProRes 422 HQ",
                                        "Apple ProRes 422 LT",
                                        "Apple ProRes 422 Proxy",
                                        "Apple ProRes 4444",
                                        "Apple ProRes RAW",
                                        "Sorenson Video",
                                        "Animation",
                                        "Avid DNxHR",
                                        "Unknown",
                                        "Blackmagic RAW",
                                        "N-RAW",
                                        "RED3D RAW"};
    return names[static_cast<int>(codec)];
}

std::string displayName(AudioCodec codec) {
    static const char* const names[] = {"Linear PCM", "MPEG-4 AAC", "aLaw", "AC3", "Enhanced AC3", "Unknown"};
    return names[static_cast<int>(codec)];
}

const std::vector<VideoCodec>& VideoCodecs::allCases() {
    static const std::vector<VideoCodec> cases = [] {
        std::vector<VideoCodec> all;
        for (int i = 0; i <= static_cast<int>(VideoCodec::RED3DRAW); ++i)
            all.push_back(static_cast<VideoCodec>(i));
        return all;
    }();
    return cases;
}

const std::vector<AudioCodec>& AudioCodecs::allCases() {
    static const std::vector<AudioCodec> cases{AudioCodec::LinearPCM, AudioCodec::MPEG4AAC, AudioCodec::aLaw,
                                               AudioCodec::AC3, AudioCodec::EnhancedAC3, AudioCodec::Unknown};
    return cases;
}

namespace {
const char* errorText(VideoMetadataErrors::Code code) {
    switch (code) {
    case VideoMetadataErrors::Code::invalidURL: return "invalidURL";
    case VideoMetadataErrors::Code::cannotCreateReader: return "cannotCreateReader";
    case VideoMetadataErrors::Code::cannotReadMetadata: return "cannotReadMetadata";
    case VideoMetadataErrors::Code::cannotReadPlaybackProperties: return "cannotReadPlaybackProperties";
    }
    return "unknown";
}
} // namespace

VideoMetadataErrors::VideoMetadataErrors(Code code) : QuilloError(errorText(code)), code_(code) {}

TimecodeFrameRate matchTimecodeFrameRate(double fps, bool drop) {
    for (const auto& c : candidates) {
        if (c.drop != drop)
            continue;
        if (c.exact ? fps == c.value : std::abs(fps - c.value) < 0.01)
            return standardRate(c.rate);
    }
    return TimecodeFrameRate::custom(fps);
}

std::optional<VideoPlaybackProperties> VideoMetadata::makeStartTimecode() const {
    if (!duration || !fps)
        return std::nullopt;
    const auto rate = matchTimecodeFrameRate(*fps, false);
    Timecode start;
    if (startTimecode) {
        start = *startTimecode;
    } else {
        start.rate = rate;
    }
    return VideoPlaybackProperties{streamType, *duration, start, rate};
}

std::optional<Timecode> VideoMetadata::endTimecode() const {
    if (!startTimecode)
        return std::nullopt;
    if (frameCount && *frameCount > 0)
        return adding(*startTimecode, static_cast<double>(*frameCount - 1));
    if (duration && duration->isValid())
        return adding(*startTimecode, duration->seconds() * startTimecode->rate.fps());
    return std::nullopt;
}

std::string VideoMetadata::summaryText() const {
    const double seconds = duration && duration->isValid() ? duration->seconds() : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.2fs | ", seconds);
    return text + formatSummaryText();
}

std::string VideoMetadata::formatSummaryText() const {
    char size[128];
    std::snprintf(size, sizeof size, "%.0fx%0.f", pixelWidth.value_or(0), pixelHeight.value_or(0));
    std::string text = std::string(size) + " | " + rotationText(rotation) + " | " + videoCodec.value_or("-") + " | ";
    if (bitsPerPixel)
        text += std::to_string(*bitsPerPixel) + " bits | ";
    return text + audioCodec.value_or("-");
}

} // namespace CoreMediaIO
