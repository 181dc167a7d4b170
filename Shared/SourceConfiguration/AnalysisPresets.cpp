/*
 * Defines the built-in analysis presets and tells which of them a configuration corresponds to.
 * Everything rests on distance, which counts the keys of a preset that a payload lacks or sets
 * differently: key looks for a distance of zero, and nearestPreset finds the smallest one when no
 * preset fits exactly. The custom key stands for a payload that matches none, so it has no stored
 * preset, and reading or setting one for it has no effect.
 */
#include "Shared/SourceConfiguration/AnalysisPresets.h"

namespace Shared {
namespace {

// The two flags encode the level: true and true for full, false and true for fast, false and false
// for minimal. Settings given a literal true are on in all three. Every preset sets the same keys,
// which lets distance tell them apart; a key set in one preset only would go unnoticed when
// comparing with the others. Full and fast differ in eight flags and the frame sampling, so the
// fast payload is 9 away from full.
SourceConfigPayload makePreset(bool fullOnly, bool fullOrFast, const char* frameSampling,
                               const char* proxyResolution) {
    namespace K = SourceConfigKey;
    SourceConfigPayload p;
    p.setString(std::string("photoAndVideo"), K::mediaScope);
    p.setBool(fullOnly, K::photoComputeNima);
    p.setBool(fullOnly, K::photoDetectDefects);
    p.setBool(fullOrFast, K::photoDetectStyles);
    p.setBool(fullOrFast, K::photoUseKeywordDetection);
    p.setBool(fullOnly, K::photoComputeSaliency);
    p.setBool(fullOnly, K::photoComputeColorHarmony);
    p.setBool(fullOrFast, K::photoComputeColorScores);
    p.setBool(fullOnly, K::photoUseTwoColorsPalette);
    p.setBool(fullOnly, K::photoDetectFaces);
    p.setBool(true, K::photoComputeClip);
    p.setBool(fullOnly, K::photoTranscriptAudio);
    p.setString(std::string(frameSampling), K::videoFrameSampling);
    p.setString(std::string(proxyResolution), K::videoProxyResolution);
    p.setBool(fullOnly, K::videoDetectFaces);
    p.setBool(true, K::videoComputeClip);
    p.setBool(true, K::videoShouldCreateSummary);
    p.setBool(fullOrFast, K::videoShouldGenerateWebAssets);
    return p;
}

} // namespace

// These words are also the JSON form and what analysisPresetKeyFromString compares with, so
// changing one makes text saved earlier unreadable.
std::string toString(AnalysisPresetKey key) {
    switch (key) {
    case AnalysisPresetKey::full:
        return "full";
    case AnalysisPresetKey::fast:
        return "fast";
    case AnalysisPresetKey::minimal:
        return "minimal";
    case AnalysisPresetKey::custom:
        return "custom";
    }
    return {};
}

// Searching through toString keeps the spelling in one place. The match is exact, so "Full" gives
// nullopt, and a new key is recognized only once it is also in kAllAnalysisPresetKeys.
std::optional<AnalysisPresetKey> analysisPresetKeyFromString(std::string_view raw) {
    for (auto key : kAllAnalysisPresetKeys)
        if (toString(key) == raw)
            return key;
    return std::nullopt;
}

bool isBuiltin(AnalysisPresetKey key) {
    return key != AnalysisPresetKey::custom;
}

void to_json(Platform::JSON& j, AnalysisPresetKey key) {
    j = toString(key);
}

void from_json(const Platform::JSON& j, AnalysisPresetKey& key) {
    auto raw = j.get<std::string>();
    auto parsed = analysisPresetKeyFromString(raw);
    if (!parsed)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      "Cannot initialize AnalysisPresetKey from invalid String value " + raw);
    // Assigned last, so the caller's key is unchanged when the text is refused.
    key = *parsed;
}

AnalysisPresets AnalysisPresets::builtin() {
    return AnalysisPresets{makePreset(true, true, "auto", "w640"),
                           makePreset(false, true, "oneMinute", "w640"),
                           makePreset(false, false, "thumbnailOnly", "")};
}

// Hands out a copy; changes to it reach the presets only through setPreset.
std::optional<SourceConfigPayload> AnalysisPresets::preset(AnalysisPresetKey key) const {
    switch (key) {
    case AnalysisPresetKey::full:
        return full;
    case AnalysisPresetKey::fast:
        return fast;
    case AnalysisPresetKey::minimal:
        return minimal;
    case AnalysisPresetKey::custom:
        return std::nullopt;
    }
    return std::nullopt;
}

// Replaces the whole payload and merges nothing. A call with custom is silently ignored.
void AnalysisPresets::setPreset(AnalysisPresetKey key, SourceConfigPayload payload) {
    switch (key) {
    case AnalysisPresetKey::full:
        full = std::move(payload);
        break;
    case AnalysisPresetKey::fast:
        fast = std::move(payload);
        break;
    case AnalysisPresetKey::minimal:
        minimal = std::move(payload);
        break;
    case AnalysisPresetKey::custom:
        break;
    }
}

// Not symmetric: only the preset's keys are visited, so extra keys in the payload cost nothing. A
// preset of a=1, b=2 against a payload of a=1, b=3, c=4 gives 1. A preset without keys is at
// distance 0 from everything.
std::int64_t AnalysisPresets::distance(const SourceConfigPayload& payload,
                                       const SourceConfigPayload& preset) {
    std::int64_t count = 0;
    const auto& values = payload.values();
    for (auto it = preset.values().begin(); it != preset.values().end(); ++it) {
        auto found = values.find(it.key());
        if (found == values.end() || !(*found == it.value()))
            ++count;
    }
    return count;
}

AnalysisPresetKey AnalysisPresets::key(const SourceConfigPayload& payload) const {
    // A payload without values matches nothing, even a preset without keys.
    if (payload.values().empty())
        return AnalysisPresetKey::custom;
    // The order decides when more than one preset matches, as can happen after setPreset: full
    // wins over fast, and fast over minimal.
    if (distance(payload, full) == 0)
        return AnalysisPresetKey::full;
    if (distance(payload, fast) == 0)
        return AnalysisPresetKey::fast;
    if (distance(payload, minimal) == 0)
        return AnalysisPresetKey::minimal;
    return AnalysisPresetKey::custom;
}

std::optional<std::pair<AnalysisPresetKey, std::int64_t>>
AnalysisPresets::nearestPreset(const SourceConfigPayload& payload) const {
    std::optional<std::pair<AnalysisPresetKey, std::int64_t>> best;
    const std::pair<AnalysisPresetKey, const SourceConfigPayload*> order[] = {
        {AnalysisPresetKey::full, &full},
        {AnalysisPresetKey::fast, &fast},
        {AnalysisPresetKey::minimal, &minimal}};
    for (const auto& [key, preset] : order) {
        auto d = distance(payload, *preset);
        // An exact match with any preset means there is no nearest one to suggest, even if an
        // earlier candidate was found. The built-in fast payload scores 9 against full, then 0
        // here, and the answer is nullopt.
        if (d == 0)
            return std::nullopt;
        // The strict comparison keeps the earlier preset on a tie, so distances of 5, 5 and 7 give
        // full with 5.
        if (!best || d < best->second)
            best = std::make_pair(key, d);
    }
    return best;
}

} // namespace Shared
