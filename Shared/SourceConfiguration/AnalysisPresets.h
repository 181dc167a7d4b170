#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Foundation/JSON.h"
#include "Shared/SourceConfiguration/SourceConfigPayload.h"

namespace Shared {

enum class AnalysisPresetKey { full, fast, minimal, custom };

inline constexpr AnalysisPresetKey kAllAnalysisPresetKeys[] = {
    AnalysisPresetKey::full, AnalysisPresetKey::fast, AnalysisPresetKey::minimal, AnalysisPresetKey::custom};
std::string toString(AnalysisPresetKey key);
// Exactly "full", "fast", "minimal", "custom".
std::optional<AnalysisPresetKey> analysisPresetKeyFromString(std::string_view raw);
// full, fast and minimal.
bool isBuiltin(AnalysisPresetKey key);
void to_json(Platform::JSON& j, AnalysisPresetKey key);
void from_json(const Platform::JSON& j, AnalysisPresetKey& key);

// The three built-in combinations of analysis settings. A payload matches a
// preset when it holds every key of the preset with an equal value (other
// keys of the payload do not count).
struct AnalysisPresets {
    SourceConfigPayload full;
    SourceConfigPayload fast;
    SourceConfigPayload minimal;

    // Freshly built.
    static AnalysisPresets builtin();

    // None for custom.
    std::optional<SourceConfigPayload> preset(AnalysisPresetKey key) const;
    // Replaces the matching preset; custom changes nothing.
    void setPreset(AnalysisPresetKey key, SourceConfigPayload payload);

    // The first of full, fast, minimal that the payload matches, else custom.
    AnalysisPresetKey key(const SourceConfigPayload& payload) const;
    // None when the payload is one of the presets; else the first closest
    // preset with the number of its keys the payload lacks or differs on.
    std::optional<std::pair<AnalysisPresetKey, std::int64_t>>
    nearestPreset(const SourceConfigPayload& payload) const;

    // Keys of the preset whose value in the payload is absent or unequal.
    static std::int64_t distance(const SourceConfigPayload& payload, const SourceConfigPayload& preset);

    friend bool operator==(const AnalysisPresets&, const AnalysisPresets&) = default;
};

} // namespace Shared
