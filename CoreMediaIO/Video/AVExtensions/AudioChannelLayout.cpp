#include "CoreMediaIO/Video/AVExtensions/AudioChannelLayout.h"

#include <map>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace CoreMediaIO {

std::optional<std::uint32_t> layoutTag(std::uint64_t mask) {
    // The tagged layouts whose channel order is the standard (mask) order.
    static const std::map<std::uint64_t, std::uint32_t> tags = {
        {AV_CH_LAYOUT_MONO, 0x640001},
        {AV_CH_LAYOUT_STEREO, 0x650002},
        {AV_CH_LAYOUT_SURROUND, 0x710003},                 // L R C
        {AV_CH_LAYOUT_4POINT0, 0x730004},                  // L R C Cs
        {AV_CH_LAYOUT_QUAD, 0x6C0004},                     // L R Ls Rs
        {AV_CH_LAYOUT_5POINT0_BACK, 0x750005},             // L R C Ls Rs
        {AV_CH_LAYOUT_5POINT1_BACK, 0x790006},             // L R C LFE Ls Rs
        {AV_CH_LAYOUT_7POINT1_WIDE_BACK, 0x7E0008},        // L R C LFE Ls Rs Lc Rc
    };
    auto it = tags.find(mask);
    if (it == tags.end())
        return std::nullopt;
    return it->second;
}

std::pair<std::optional<std::uint32_t>, std::uint32_t> audioLayoutInfo(const AVAssetTrack& track) {
    if (!track.hasFormatDescriptions)
        return {std::nullopt, 0};
    std::optional<std::uint32_t> tag;
    if (track.channelMask)
        tag = layoutTag(*track.channelMask);
    return {tag, track.channelsPerFrame};
}

std::optional<int> layoutChannelIndex(std::int32_t tag) {
    static const std::map<std::int32_t, int> table = {
        {0x640001, 0}, {0x710003, 1}, {0x720003, 1}, {0x730004, 2}, {0x740004, 0}, {0x750005, 2}, {0x760005, 4},
        {0x770005, 1}, {0x780005, 2}, {0x790006, 2}, {0x7A0006, 4}, {0x7B0006, 1}, {0x7C0006, 2}, {0x7D0007, 2},
        {0x7E0008, 2}, {0x7F0008, 2}, {0x800008, 1}, {0x930006, 0}, {0xDA0007, 4},
    };
    auto it = table.find(tag);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

} // namespace CoreMediaIO
