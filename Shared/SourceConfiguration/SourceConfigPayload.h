#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/QuilloError.h"
#include "Shared/SourceConfiguration/FolderExclusionRules.h"
#include "Shared/SourceConfiguration/SourceConfigKey.h"
#include "Shared/SourceConfiguration/SourceSyncSettings.h"

namespace Shared {

class SourceConfigPayloadError : public Platform::QuilloError {
public:
    enum class Code { encodingFailed };
    explicit SourceConfigPayloadError(Code code = Code::encodingFailed, const std::string& detail = {})
        : QuilloError(detail.empty() ? "encodingFailed" : "encodingFailed: " + detail), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

struct SourceConfigParseOutcome;
struct SourceConfigLoadResult;

// A source's configuration document: {"schemaVersion": n, "values": {...}},
// an open map from key texts to JSON values. Unknown keys survive every
// write. Readers never fail: a missing key, a value of another kind and the
// "__suppressed__" sentinel all read as the default the reader passes.
class SourceConfigPayload {
public:
    static constexpr std::int64_t currentSchemaVersion = 1;

    // The empty document: version 1, no keys.
    SourceConfigPayload() = default;
    // Values that are not an object become an empty object.
    SourceConfigPayload(std::int64_t schemaVersion, Platform::JSON values);
    // Parses stored text leniently (never fails; see parse() to learn why
    // text was unusable). Does not migrate.
    explicit SourceConfigPayload(const std::optional<std::string>& json);

    // Parses stored text and says when it could not be used as stored: no
    // JSON object, or a "values" member that is not an object. The payload
    // is then the empty document.
    static SourceConfigParseOutcome parse(const std::optional<std::string>& json);
    // Loading a stored document: nothing stored gives the default document
    // to be written; unreadable text gives the empty document, reported and
    // not to be written (the stored text stays as it is); otherwise the
    // document raised to the current version, written back when raised.
    static SourceConfigLoadResult
    load(const std::optional<std::string>& storedText,
         const std::vector<SourceConfigMigrationPtr>& migrations = SourceConfigMigrations::all());

    // The twenty analysis defaults of GlobalDefaults, version 1; built anew.
    static SourceConfigPayload defaultPayload();

    // Compact JSON; throws SourceConfigPayloadError(encodingFailed).
    std::string jsonString() const;

    std::int64_t schemaVersion = currentSchemaVersion;
    const Platform::JSON& values() const { return values_; }

    // MARK: Generic access (a key is one member name, dots included)
    bool boolForKey(std::string_view key, bool defaultValue) const;
    std::string stringForKey(std::string_view key, std::string_view defaultValue) const;
    std::int64_t intForKey(std::string_view key, std::int64_t defaultValue) const;
    double doubleForKey(std::string_view key, double defaultValue) const;
    // A text-backed enumeration: `fromRaw` names the case; otherwise the default.
    template <typename E>
    E valueForKey(std::string_view key, E defaultValue, std::optional<E> (*fromRaw)(std::string_view)) const {
        auto raw = stringForKey(key, toString(defaultValue));
        return fromRaw(raw).value_or(defaultValue);
    }
    bool isSuppressed(std::string_view key) const;
    // Present whatever the value, an explicit null included.
    bool hasValue(std::string_view key) const;

    // None removes the key. Writes never change the schema version.
    void setJSON(const std::optional<Platform::JSON>& value, std::string_view key);
    void setString(const std::optional<std::string>& value, std::string_view key);
    void setBool(std::optional<bool> value, std::string_view key);
    void setInt(std::optional<std::int64_t> value, std::string_view key);
    void setDouble(std::optional<double> value, std::string_view key);
    template <typename E> void setValue(const std::optional<E>& value, std::string_view key) {
        setString(value ? std::optional<std::string>(toString(*value)) : std::nullopt, key);
    }
    void suppress(std::string_view key);
    void removeValue(std::string_view key);
    std::map<std::string, Platform::JSON> normalizedValues() const;

    // MARK: Typed accessors of the known keys
    // (enabled, rules): false and no rules unless readable.
    std::pair<bool, std::vector<FolderExclusionRule>> folderExclusionRules() const;
    // Writes both keys; the rules as JSON text ("[]" when they cannot be encoded).
    void setFolderExclusion(bool enabled, const std::vector<FolderExclusionRule>& rules);
    SourceSyncSettings syncSettings() const;
    // No schedules removes "sync.schedules".
    void setSyncSettings(const SourceSyncSettings& settings);
    std::optional<std::string> originPresetId() const;
    // None or the empty text removes the key.
    void setOriginPresetId(const std::optional<std::string>& presetId);
    // ISO 8601 internet date-time with a zone designator, no fractional seconds.
    std::optional<Platform::Date> originDate() const;
    // Written in UTC with "Z"; none removes the key.
    void setOriginDate(const std::optional<Platform::Date>& date);
    std::string videoFrameSampling() const;
    bool isFrameSamplingEnabled() const;
    std::string videoProxyResolution() const;
    bool isVideoProxyEnabled() const;
    bool shouldGenerateWebAssets() const;
    bool videoComputeClip() const;
    bool photoTranscriptAudio() const;

    // MARK: Comparison
    // Keys present on one side only or with unequal values (numbers compare
    // numerically, a boolean never equals a number). The version takes no part.
    std::set<std::string> changedKeys(const SourceConfigPayload& other) const;
    friend bool operator==(const SourceConfigPayload& a, const SourceConfigPayload& b);

private:
    const Platform::JSON* find(std::string_view key) const;
    Platform::JSON values_ = Platform::JSON::object();
};

struct SourceConfigParseOutcome {
    SourceConfigPayload payload;
    // Why the stored text could not be used; none when it could.
    std::optional<std::string> failure;
};

struct SourceConfigLoadResult {
    SourceConfigPayload payload;
    // The payload's text should replace (or seed) what is stored.
    bool shouldWriteBack = false;
    std::optional<std::string> parseFailure;
};

// "2024-05-01T10:20:30Z" and back (a zone designator is required, no fractions).
std::string internetDateTimeString(Platform::Date date);
std::optional<Platform::Date> dateFromInternetDateTime(std::string_view text);

} // namespace Shared
